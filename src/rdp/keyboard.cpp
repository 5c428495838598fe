#include "rdp/keyboard.h"

#include <freerdp/locale/keyboard.h>
#include <freerdp/locale/locale.h>
#include <freerdp/scancode.h>
#include <winpr/input.h>

namespace rdp::keyboard {
namespace {

// X numbers its keys as evdev does, plus 8; Escape is evdev's 1.
constexpr uint32_t EVDEV_OFFSET = 8;
constexpr uint32_t X11_ESCAPE = 9;

// FreeRDP fills its keycode table from the names the X server gives its keycodes; with no X
// server to ask it has none that fits them.
bool mapped_by_x_server() {
    static const bool MAPPED = [] {
        freerdp_keyboard_init(0);
        return freerdp_keyboard_get_rdp_scancode_from_x11_keycode(X11_ESCAPE) == RDP_SCANCODE_ESCAPE;
    }();
    return MAPPED;
}

}  // namespace

uint32_t scancode_of_x11_keycode(uint32_t keycode) {
    if (mapped_by_x_server()) return freerdp_keyboard_get_rdp_scancode_from_x11_keycode(keycode);
    // WinPR's own mapping of evdev's codes, which Wayland's keycodes are too.
    if (keycode < EVDEV_OFFSET) return RDP_SCANCODE_UNKNOWN;
    return GetVirtualScanCodeFromVirtualKeyCode(
        GetVirtualKeyCodeFromKeycode(keycode - EVDEV_OFFSET, WINPR_KEYCODE_TYPE_EVDEV),
        WINPR_KBD_TYPE_IBM_ENHANCED);
}

uint32_t layout_from_locale() {
    DWORD layout = 0;
    return freerdp_detect_keyboard_layout_from_system_locale(&layout) == 0 ? layout : 0;
}

}  // namespace rdp::keyboard
