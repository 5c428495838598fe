/*
 * Filters control characters out of text up to a character limit, and turns port text into a plain
 * number. Invalid UTF-8 is replaced first, so the later steps see well-formed input. A port goes
 * through trimming, the decimal reader and then the range check.
 */
#include "db/transfer/clean.h"

#include "common/unicode.h"

#include <unicode/utf8.h>

#include <limits>

namespace db::transfer {

std::string clean(std::string_view text, size_t max_chars) {
    const std::string valid = common::unicode::utf8_lossy(text);
    const auto *s = reinterpret_cast<const uint8_t *>(valid.data());
    const auto length = static_cast<int64_t>(valid.size());
    std::string kept;
    kept.reserve(valid.size());
    size_t count = 0;
    int64_t i = 0;
    while (i < length && count < max_chars) {
        const int64_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // A dropped character leaves count alone: "a\tb" with max_chars 2 gives "ab".
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
        kept.append(valid, static_cast<size_t>(start), static_cast<size_t>(i - start));
        ++count;
    }
    // Trimming follows the cut, so " ab" with max_chars 2 gives "a".
    return std::string(common::unicode::trim(kept));
}

std::optional<uint32_t> read_unsigned_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(ch - '0');
        // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string clean_port(std::string_view text, std::string_view fallback) {
    const std::string valid = common::unicode::utf8_lossy(text);
    auto port = read_unsigned_decimal(common::unicode::trim(valid));
    // Reprinting the number drops a plus sign and leading zeros: "+0080" becomes "80".
    if (port && *port >= 1 && *port <= 65535) return std::to_string(*port);
    return std::string(fallback);
}

}  // namespace db::transfer
