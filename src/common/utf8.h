#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common::utf8 {

// The code points of strictly valid UTF-8 (no overlongs, surrogates or values past U+10FFFF).
std::optional<std::u32string> decode(std::string_view bytes);

// As decode, but each malformed byte becomes U+FFFD.
std::u32string decode_lossy(std::string_view bytes);

std::string encode(std::u32string_view code_points);

inline bool is_valid(std::string_view bytes) { return decode(bytes).has_value(); }

}  // namespace common::utf8
