#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The keyboard layout an RDP session announces at connect: the one FreeRDP's own client takes for
// this computer's X display, so that the server makes of each key what the user's keyboard makes
// of it; the program's own answer only for the few layouts where FreeRDP's is plainly another.
namespace app::sessions::rdp {

// One layout of an X server's XKB names (the `_XKB_RULES_NAMES` property of its root window:
// rules, model, layouts, variants and options, each ended by a zero byte), with its variant.
struct XkbLayout {
    std::string layout;   // "de"
    std::string variant;  // "nodeadkeys", or empty
    bool operator==(const XkbLayout &) const = default;
};
// The layout of keyboard group `group` (0 for the first); none when the names list no layout
// there.
std::optional<XkbLayout> xkb_layout_of_group(std::string_view rules_names, uint32_t group);

// The Windows keyboard layout (KBD_*) the program announces for an XKB layout in place of
// FreeRDP's answer; none where FreeRDP's answer stands.
std::optional<uint32_t> layout_in_place_of_freerdps(const XkbLayout &layout);

// The layout of the active keyboard group of the X display the program runs on, as FreeRDP takes
// it (else that of the system's locale, else KBD_US), or the program's own in its place. Asks the
// X server anew at each call: call it off the UI thread.
uint32_t local_keyboard_layout();

}  // namespace app::sessions::rdp
