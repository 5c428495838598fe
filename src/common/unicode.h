#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Unicode text helpers over UTF-8 strings.
namespace common::unicode {

// 16-bit code units (UTF-16) as UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf8_from_utf16_lossy(std::u16string_view units);

// True for the characters of the Unicode White_Space property.
bool is_white_space(char32_t c);

// True for the characters that lay out from the right, or carry their neighbours there: the
// right-to-left letters (bidirectional classes R and AL) and the Arabic digits (AN).
bool is_right_to_left(char32_t c);

// True for the combining marks (general category M: Mn, Mc and Me), which are drawn on the
// character before them.
bool is_combining_mark(char32_t c);

// True for the characters that belong to the character before them rather than start one of their
// own: the combining marks, the other grapheme extenders (such as the zero width non-joiner, the
// variation selectors and the tag characters) and the zero width joiner.
bool extends_character(char32_t c);

// True when the text draws nothing: when none of its graphemes has a base that draws. What draws
// is judged by the kind of character, not by a list: white space, the default-ignorable code
// points (such as U+200B ZERO WIDTH SPACE and the Hangul fillers), the format characters (such as
// the interlinear annotation characters U+FFF9 to U+FFFB) and the controls draw nothing, nor does
// U+2800 BRAILLE PATTERN BLANK, which fonts draw as an empty cell. Combining marks, joiners and
// variation selectors draw only on a base, so a grapheme draws exactly when one of its characters
// draws of its own: "e" with U+0301, an emoji with U+FE0F or "a" U+200C "b" draw, U+0301 alone or
// after a space does not. The format characters that are drawn, the number signs that carry the
// digits after them (such as U+0600), count as drawing.
bool draws_nothing(std::u32string_view text);

// The text without leading and trailing White_Space characters. Expects valid UTF-8.
std::string_view trim(std::string_view text);

// Full Unicode case mappings (special casing included: "ß" upper-cases to "SS"), root locale.
// Expect valid UTF-8.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace common::unicode
