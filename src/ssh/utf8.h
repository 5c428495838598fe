#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ssh::utf8 {

inline constexpr char32_t REPLACEMENT = 0xFFFD;

// Number of bytes of a character that starts with `lead`, or 0 when `lead` cannot start
// a well-formed character (continuation bytes, C0, C1, F5 and above).
constexpr unsigned sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Strict decoding of one complete multi-byte character (overlong forms, surrogates and
// values above U+10FFFF fail with REPLACEMENT).
inline char32_t decode(std::span<const std::uint8_t> bytes) {
    const unsigned n = static_cast<unsigned>(bytes.size());
    if (n < 2 || n > 4 || sequence_length(bytes[0]) != n) return REPLACEMENT;
    char32_t value = bytes[0] & (0x7F >> n);
    for (unsigned i = 1; i < n; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return REPLACEMENT;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    constexpr char32_t MIN_VALUE[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < MIN_VALUE[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return REPLACEMENT;
    return value;
}

// Decodes a whole text; each ill-formed sequence becomes one REPLACEMENT.
std::u32string decode_lossy(std::string_view text);

void append(std::string &out, char32_t ch);
std::string encode(std::u32string_view text);

}  // namespace ssh::utf8
