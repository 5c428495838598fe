#pragma once

namespace terminal {

// Characters that printing skips entirely: C0 and C1 controls, DEL, combining marks,
// zero-width spaces and joiners, variation selectors.
bool is_ignored_char(char32_t ch);

// True for characters that take two cells (CJK, Hangul, full-width forms, most emoji).
bool is_wide_char(char32_t ch);

}  // namespace terminal
