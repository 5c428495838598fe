#include "rdp/text.h"

#include <cstdint>

#include "common/utf8.h"

namespace rdp::text {
namespace {

// UTF-16 units (from `unit(i)`, `count` of them) as UTF-8; none at an unpaired surrogate.
template <class Unit>
std::optional<std::string> units_to_utf8(size_t count, Unit unit) {
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t first = unit(i);
        if (first >= 0xD800 && first <= 0xDBFF) {
            const uint32_t second = i + 1 < count ? unit(i + 1) : 0;
            if (second < 0xDC00 || second > 0xDFFF) return std::nullopt;
            common::utf8::append(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
            ++i;
        } else if (first >= 0xDC00 && first <= 0xDFFF) {
            return std::nullopt;
        } else {
            common::utf8::append(out, first);
        }
    }
    return out;
}

// Calls `put` with the UTF-16 units of `text`, decoded lossily, without a code-point copy of the
// text: texts may be hundreds of megabytes.
template <class Put>
void for_each_utf16_unit(std::string_view text, Put put) {
    for (size_t i = 0; i < text.size();) {
        if (const auto byte = uint8_t(text[i]); byte < 0x80) {
            put(char16_t(byte));
            ++i;
            continue;
        }
        char32_t code = common::utf8::next_lossy(text, i);
        if (code >= 0x10000) {
            code -= 0x10000;
            put(char16_t(0xD800 + (code >> 10)));
            put(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            put(char16_t(code));
        }
    }
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    return units_to_utf8(units.size(), [&](size_t i) { return uint32_t(units[i]); });
}

std::optional<std::string> utf16le_to_utf8(std::span<const uint8_t> bytes) {
    return units_to_utf8(bytes.size() / 2,
                         [&](size_t i) { return uint32_t(bytes[2 * i] | bytes[2 * i + 1] << 8); });
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for_each_utf16_unit(text, [&](char16_t unit) { out += unit; });
    return out;
}

std::vector<uint8_t> utf8_to_utf16le(std::string_view text) {
    // Each byte of the text gives at most two; room is kept for a terminator the caller adds.
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2 + 2);
    out.resize(text.size() * 2);
    uint8_t *end = out.data();
    for_each_utf16_unit(text, [&](char16_t unit) {
        *end++ = uint8_t(unit & 0xFF);
        *end++ = uint8_t(unit >> 8);
    });
    out.resize(size_t(end - out.data()));
    return out;
}

}  // namespace rdp::text
