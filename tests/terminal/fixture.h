#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace terminal::testing {

// Bytes of a captured program output under tests/terminal/data; empty when the file is missing.
inline std::string read_capture(const std::string &name) {
    std::ifstream in(std::string(TERMINAL_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace terminal::testing
