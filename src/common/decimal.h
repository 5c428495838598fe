#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// The one rule for numbers typed into forms and stored as text (ports, intervals): an optional
// leading "+" and one or more ASCII digits, at most `max` (below 10^18). Nothing else is a number: no sign
// "-", no spaces, no fraction or exponent ("2222.0" is not a port).
constexpr std::optional<std::uint64_t> parse_whole_number(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > max) return std::nullopt;
    }
    return value;
}

}  // namespace common
