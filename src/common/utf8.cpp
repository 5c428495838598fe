/*
 * Converts between UTF-8 bytes and code points, strictly or with replacement characters. The
 * decoding functions go through one strict decoder that moves the caller's index past what it
 * read, and differ only in how they treat its failures. Encoding goes through append, which
 * replaces values that aren't valid code points, so its output is well-formed.
 */
#include "common/utf8.h"

#include <cstdint>

namespace common::utf8 {
namespace {

// Decodes the code point at `i` and moves past it. An ill-formed sequence moves past its maximal
// valid prefix (at least one byte) and gives nothing.
std::optional<char32_t> next(std::string_view bytes, size_t &i) {
    const auto byte = [&](size_t k) { return uint8_t(bytes[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t length;
    char32_t code;
    // Bounds for the second byte only. E0 and F0 raise the lower one to refuse overlong forms, ED
    // lowers the upper one to refuse surrogates, and F4 lowers it to stop at U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong forms, so they fall to the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++i;
        return std::nullopt;
    }
    size_t k = i + 1;
    for (size_t n = 1; n < length; ++n, ++k) {
        const uint8_t lo = n == 1 ? low : 0x80;
        const uint8_t hi = n == 1 ? high : 0xBF;
        if (k >= bytes.size() || byte(k) < lo || byte(k) > hi) {
            // The offending byte isn't consumed, as it may start a character: E2 82 41 fails with
            // i at 41, so lossy decoding gives U+FFFD, then "A".
            i = k;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (byte(k) & 0x3F);
    }
    i = k;
    return code;
}

}  // namespace

std::optional<std::u32string> decode(std::string_view bytes) {
    std::u32string out;
    // Enough for any input, as a code point takes at least one byte.
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        auto code = next(bytes, i);
        if (!code) return std::nullopt;
        out.push_back(*code);
    }
    return out;
}

std::u32string decode_lossy(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) out.push_back(next_lossy(bytes, i));
    return out;
}

char32_t next_lossy(std::string_view bytes, size_t &i) { return next(bytes, i).value_or(REPLACEMENT); }

char32_t decode_one(std::string_view bytes) {
    if (bytes.empty()) return REPLACEMENT;
    size_t i = 0;
    const auto code = next(bytes, i);
    // The whole input must be one character; "ab" gives the replacement.
    return code && i == bytes.size() ? *code : REPLACEMENT;
}

std::string lossy(std::string_view bytes) { return encode(decode_lossy(bytes)); }

bool is_valid(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();)
        if (!next(bytes, i)) return false;
    return true;
}

void append(std::string &out, char32_t code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = REPLACEMENT;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

std::string encode(std::u32string_view code_points) {
    std::string out;
    // A minimum only: non-ASCII code points take two to four bytes.
    out.reserve(code_points.size());
    for (char32_t code : code_points) append(out, code);
    return out;
}

}  // namespace common::utf8
