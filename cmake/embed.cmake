# Generates a C++ source holding a file's bytes as `const unsigned char NAME[]` and `NAME_SIZE`,
# with a header declaring them, in the build tree. The files are rewritten only when their text
# changes, so a configure with the same input rebuilds and relinks nothing.
function(quintaris_embed_file input name header source)
  file(READ ${input} hex HEX)
  file(SIZE ${input} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(CONFIGURE OUTPUT ${header} CONTENT "#pragma once\n#include <cstddef>\nextern const unsigned char ${name}[];\nextern const std::size_t ${name}_SIZE;\n" @ONLY)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include <cstddef>\nextern const unsigned char ${name}[] = {${bytes}};\nextern const std::size_t ${name}_SIZE = ${size};\n" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endfunction()
