#pragma once

#include <string_view>

namespace common::utf8 {

// True for well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool is_valid(std::string_view text);

}  // namespace common::utf8
