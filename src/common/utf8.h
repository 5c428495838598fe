#pragma once

#include <optional>
#include <string>
#include <string_view>

// The program's one UTF-8 codec. Lossy decoding replaces each maximal ill-formed subsequence
// with U+FFFD, as the Unicode standard recommends.
namespace common::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// The code points of strictly valid UTF-8 (no overlongs, surrogates or values past U+10FFFF).
std::optional<std::u32string> decode(std::string_view bytes);

std::u32string decode_lossy(std::string_view bytes);

// The bytes as valid UTF-8: decode_lossy, encoded again.
std::string lossy(std::string_view bytes);

void append(std::string &out, char32_t code_point);

std::string encode(std::u32string_view code_points);

bool is_valid(std::string_view bytes);

}  // namespace common::utf8
