#include "rdp/text.h"

#include <cstdint>

#include "common/utf8.h"

namespace rdp::text {
namespace {

// Texts are converted a piece at a time, so that a large one needs no code-point copy of itself.
constexpr size_t PIECE_BYTES = 64 * 1024;

// Calls `piece` with the code points of consecutive pieces of `text`, decoded lossily. A piece
// ends before a byte that cannot continue a character, so no sequence is split.
template <class Piece>
void for_each_piece(std::string_view text, Piece piece) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = std::min(text.size(), start + PIECE_BYTES);
        while (end < text.size() && (uint8_t(text[end]) & 0xC0) == 0x80) ++end;
        piece(common::utf8::decode_lossy(text.substr(start, end - start)));
        start = end;
    }
}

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

template <class Out>
void put_utf16(char32_t code, Out put) {
    if (code >= 0x10000) {
        code -= 0x10000;
        put(char16_t(0xD800 + (code >> 10)));
        put(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
        put(char16_t(code));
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
    for_each_piece(text, [&](const std::u32string &codes) {
        for (char32_t code : codes) put_utf16(code, [&](char16_t unit) { out += unit; });
    });
    return out;
}

std::vector<uint8_t> utf8_to_utf16le(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 2 + 2);
    for_each_piece(text, [&](const std::u32string &codes) {
        for (char32_t code : codes)
            put_utf16(code, [&](char16_t unit) {
                out.push_back(uint8_t(unit & 0xFF));
                out.push_back(uint8_t(unit >> 8));
            });
    });
    return out;
}

}  // namespace rdp::text
