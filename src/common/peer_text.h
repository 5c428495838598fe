#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr size_t PEER_TEXT_LIMIT = 256;

// The C0 and C1 controls and the bidirectional formatting characters (the marks, embeddings,
// overrides and isolates): characters that are not shown themselves but change what the text
// around them shows, or in what order.
bool is_display_control(char32_t code);

// Text that came from a peer, made safe to show: invalid UTF-8 becomes U+FFFD, terminal control
// sequences are dropped whole, other control characters and bidirectional controls are dropped,
// and the result is cut to 256 characters.
std::string peer_text(std::string_view bytes);

// The code points without the terminal control sequences in them, each dropped whole: an
// escape sequence (ESC and what it introduces), a CSI sequence with its parameters and final
// character, and a control string (OSC, DCS, SOS, PM, APC) up to its terminator, or to the end
// when it has none. The 8-bit forms of CSI and the string introducers count as well. Other
// characters, control characters included, are kept.
std::u32string without_control_sequences(std::u32string_view text);

}  // namespace common
