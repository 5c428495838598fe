/*
 * Classifies characters by ICU properties, trims and case-maps UTF-8, and converts UTF-16 to it.
 * The character tests build on one another: trimming and the drawing test share the white space
 * test, and the extender test includes the combining marks. Case mapping has one shared routine
 * that takes the ICU function as a parameter. No state is kept between calls.
 */
#include "common/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "common/utf8.h"

namespace common::unicode {
namespace {

using utf8::REPLACEMENT;

struct CaseMapCloser {
    void operator()(UCaseMap *map) const { ucasemap_close(map); }
};

using CaseMapper = int32_t (*)(const UCaseMap *, char *, int32_t, const char *, int32_t, UErrorCode *);

// Falls back to an unchanged copy of the text when ICU reports a failure, so callers can't tell a
// failed mapping from text without case.
std::string map_case(std::string_view text, CaseMapper mapper) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    if (U_FAILURE(status) || text.empty()) return std::string(text);
    // Full case mapping grows a character by at most three code points.
    std::string out(text.size() * 3 + 4, '\0');
    int32_t len = mapper(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                         static_cast<int32_t>(text.size()), &status);
    // On overflow ICU still returns the full length it needs, so a second call with exactly that
    // size fits. The status must be cleared first, because ICU functions return at once when
    // handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<size_t>(len), '\0');
        len = mapper(map.get(), out.data(), len, text.data(), static_cast<int32_t>(text.size()), &status);
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<size_t>(len));
    return out;
}

// Whether the character draws a mark of its own, with no base to sit on.
bool draws_of_its_own(char32_t c) {
    constexpr char32_t BRAILLE_PATTERN_BLANK = 0x2800;
    const auto code = static_cast<UChar32>(c);
    constexpr uint32_t DRAWN_ON_A_BASE_OR_NOT_AT_ALL = U_GC_M_MASK | U_GC_CC_MASK | U_GC_CF_MASK;
    // Marks, controls and format characters are ruled out here, except format characters with the
    // prepended mark property: U+0600 returns true, U+200B false.
    if ((U_GET_GC_MASK(code) & DRAWN_ON_A_BASE_OR_NOT_AT_ALL) != 0)
        return u_hasBinaryProperty(code, UCHAR_PREPENDED_CONCATENATION_MARK);
    return c != BRAILLE_PATTERN_BLANK && !is_white_space(c) &&
           !u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

}  // namespace

std::string utf8_from_utf16_lossy(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    const auto length = static_cast<int64_t>(units.size());
    int64_t i = 0;
    while (i < length) {
        UChar32 c;
        // Joins a valid pair and advances i by two units; a lone surrogate comes back as itself,
        // so D83D DE00 gives U+1F600 while D83D alone gives U+FFFD.
        U16_NEXT(units.data(), i, length, c);
        utf8::append(out, U_IS_SURROGATE(c) ? REPLACEMENT : char32_t(c));
    }
    return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_right_to_left(char32_t c) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
        case U_ARABIC_NUMBER:
            return true;
        default:
            return false;
    }
}

bool is_combining_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

bool extends_character(char32_t c) {
    constexpr char32_t ZERO_WIDTH_JOINER = 0x200D;
    // The mark test is needed beside the property, since many spacing marks are not grapheme
    // extenders.
    return c == ZERO_WIDTH_JOINER || is_combining_mark(c) ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

// Empty text counts as drawing nothing.
bool draws_nothing(std::u32string_view text) { return std::ranges::none_of(text, draws_of_its_own); }

// Returns a view into the caller's bytes, so it lives only as long as they do. Text of white space
// alone gives an empty view.
std::string_view trim(std::string_view text) {
    const auto *s = reinterpret_cast<const uint8_t *>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // A negative c means an ill-formed sequence, which ends the trimming and stays in the
        // text.
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        // Steps back one whole character but never before begin, so the two scans can't cross.
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
        end = prev;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }

}  // namespace common::unicode
