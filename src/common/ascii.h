#pragma once

#include <string_view>

namespace common {

// The text without leading and trailing ASCII white space (space, \t, \n, \r, \f, \v).
inline std::string_view trim_ascii(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace common
