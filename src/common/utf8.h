#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The program's one UTF-8 codec. Lossy decoding replaces each maximal ill-formed subsequence
// with U+FFFD, as the Unicode standard recommends.
namespace common::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Number of bytes of a character that starts with `lead`, or 0 when `lead` cannot start a
// well-formed character (continuation bytes, C0, C1, F5 and above).
constexpr unsigned sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Exactly one character: its code point, or REPLACEMENT when the bytes are ill-formed or hold
// more or less than one character.
char32_t decode_one(std::string_view bytes);

// The code points of strictly valid UTF-8 (no overlongs, surrogates or values past U+10FFFF).
std::optional<std::u32string> decode(std::string_view bytes);

std::u32string decode_lossy(std::string_view bytes);
// The code point that starts at `i`, REPLACEMENT for an ill-formed sequence, and moves `i` past it
// (as decode_lossy reads each); `i` must be inside `bytes`.
char32_t next_lossy(std::string_view bytes, size_t &i);

// The bytes as valid UTF-8: decode_lossy, encoded again.
std::string lossy(std::string_view bytes);

// Surrogates and values past U+10FFFF are written as REPLACEMENT.
void append(std::string &out, char32_t code_point);

std::string encode(std::u32string_view code_points);

bool is_valid(std::string_view bytes);

}  // namespace common::utf8
