#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The keyboard layout an RDP session announces at connect: the one of this computer's X display,
// as FreeRDP's own client takes it, so that the server makes of each key what the user's keyboard
// makes of it.
namespace app::sessions::rdp {

// The first layout of an X server's XKB names (the `_XKB_RULES_NAMES` property of its root
// window: rules, model, layouts, variants and options, each ended by a zero byte), with its
// variant; none when the property names no layout.
struct XkbLayout {
    std::string layout;   // "de"
    std::string variant;  // "nodeadkeys", or empty
    bool operator==(const XkbLayout &) const = default;
};
std::optional<XkbLayout> first_xkb_layout(std::string_view rules_names);

// The Windows keyboard layout (KBD_*) of an XKB layout and variant; none for a layout this table
// does not know.
std::optional<uint32_t> windows_layout_of(const XkbLayout &layout);

// The layout of the X display the program runs on, else of the system's locale, else KBD_US.
// Asks the X server through a connection of its own: call it off the UI thread.
uint32_t local_keyboard_layout();

}  // namespace app::sessions::rdp
