add_library(quintaris_warnings INTERFACE)
target_compile_options(quintaris_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
