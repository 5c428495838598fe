#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr size_t PEER_TEXT_LIMIT = 256;

// The C0 and C1 controls and the bidirectional formatting characters (the marks, embeddings,
// overrides and isolates): characters that are not shown themselves but change what the text
// around them shows, or in what order.
bool is_display_control(char32_t code);

// Text that came from a peer, made safe to show: invalid UTF-8 becomes U+FFFD, control characters
// and bidirectional controls are dropped, and the result is cut to 256 characters.
std::string peer_text(std::string_view bytes);

}  // namespace common
