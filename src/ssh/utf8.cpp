/*
 * Converts between UTF-8 and UTF-32 without reporting errors: input that is not well formed
 * becomes REPLACEMENT in either direction.
 */
#include "ssh/utf8.h"

namespace ssh::utf8 {

std::u32string decode_lossy(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned n = sequence_length(bytes[i]);
        if (n == 1) {
            out.push_back(bytes[i++]);
            continue;
        }
        if (n == 0) {
            out.push_back(REPLACEMENT);
            ++i;
            continue;
        }
        // Counts only the continuation bytes present, so a cut-off character does not swallow what
        // follows: E2 82 41 gives one REPLACEMENT, i moves by 2, and 41 is then read as 'A'.
        std::size_t have = 1;
        while (have < n && i + have < text.size() && (bytes[i + have] & 0xC0) == 0x80) ++have;
        // A sequence of full length can still fail in decode: ED A0 80, a surrogate, becomes one
        // REPLACEMENT for its three bytes.
        out.push_back(have == n ? decode({bytes + i, n}) : REPLACEMENT);
        i += have;
    }
    return out;
}

void append(std::string &out, char32_t ch) {
    // Must come before the length is chosen, since the branches below would encode a surrogate as
    // it stands.
    if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = REPLACEMENT;
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        // U+20AC gives E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t ch : text) append(out, ch);
    return out;
}

}  // namespace ssh::utf8
