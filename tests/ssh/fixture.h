#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace ssh::testing {

// Bytes of a captured program output under tests/ssh/data; empty when the file is missing.
inline std::string read_capture(const std::string &name) {
    const char *root = std::getenv("QUINTARIS_TEST_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : ".") + "/tests/ssh/data/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ssh::testing
