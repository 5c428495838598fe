add_library(quintaris_warnings INTERFACE)
target_compile_options(quintaris_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

# CI builds with warnings as errors; a user's build with a newer compiler is not stopped by a
# warning that compiler adds.
option(QUINTARIS_WERROR "Treat compiler warnings as errors" OFF)
if(QUINTARIS_WERROR)
  target_compile_options(quintaris_warnings INTERFACE -Werror)
endif()
