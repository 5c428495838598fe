#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace app::sessions::vnc {

inline constexpr uint16_t DEFAULT_VNC_PORT = 5900;
inline constexpr const char *PORT_RULE_TEXT = "VNC port must be a number between 1 and 65535.";

// The one port rule of the VNC form, of Save and of Connect: the text trimmed; empty is 5900;
// else an optional "+" and decimal digits, 1 to 65535.
std::optional<uint16_t> parse_vnc_port(const QString &text);

}  // namespace app::sessions::vnc
