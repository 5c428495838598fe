#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr size_t PEER_TEXT_LIMIT = 256;

// Text that came from a peer, made safe to show: invalid UTF-8 becomes U+FFFD, control characters
// and bidirectional controls are dropped, and the result is cut to 256 characters.
std::string peer_text(std::string_view bytes);

}  // namespace common
