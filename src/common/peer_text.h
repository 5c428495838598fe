#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr size_t PEER_TEXT_LIMIT = 256;
// Combining marks kept on one character: as many as the letters of any script carry, too few
// for a pile that reaches into the lines above and below.
inline constexpr size_t COMBINING_MARKS_KEPT = 4;

// The C0 and C1 controls and the bidirectional formatting characters (the marks, embeddings,
// overrides and isolates): characters that are not shown themselves but change what the text
// around them shows, or in what order.
bool is_display_control(char32_t code);

// The characters that end a line or a paragraph: line feed, vertical tab, form feed, carriage
// return, next line (NEL) and the line and paragraph separators (U+2028, U+2029).
bool is_line_break(char32_t code);

// The characters as one line shows them: each run of line breaks becomes one space between the
// words it parted (nothing at either end, nor beside a space), other display controls are
// dropped, and a character keeps at most COMBINING_MARKS_KEPT combining marks.
std::u32string one_line(std::u32string_view text);

// Text that came from a peer, made safe to show on a line of its own or as part of a sentence:
// invalid UTF-8 becomes U+FFFD, terminal control sequences are dropped whole, the rest is made
// one line (one_line), and the result is cut to `limit` characters.
std::string peer_text(std::string_view bytes, size_t limit = PEER_TEXT_LIMIT);

// The code points without the terminal control sequences in them, each dropped whole: an
// escape sequence (ESC and what it introduces), a CSI sequence with its parameters and final
// character, and a control string (OSC, DCS, SOS, PM, APC) up to its terminator, or to the end
// when it has none. The 8-bit forms of CSI and the string introducers count as well. Other
// characters, control characters included, are kept.
std::u32string without_control_sequences(std::u32string_view text);

}  // namespace common
