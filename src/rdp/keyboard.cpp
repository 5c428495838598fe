#include "rdp/keyboard.h"

#include <freerdp/locale/keyboard.h>
#include <freerdp/scancode.h>
#include <winpr/input.h>

#include <array>
#include <mutex>

namespace rdp::keyboard {
namespace {

// X numbers its keys as evdev does, plus 8; Escape is evdev's 1.
constexpr uint32_t EVDEV_OFFSET = 8;
constexpr uint32_t X11_ESCAPE = 9;
constexpr size_t X11_KEYCODES = 256;

// freerdp_keyboard_init refills FreeRDP's one keycode table of the process: one call at a time.
std::mutex &init_mutex() {
    static std::mutex MUTEX;
    return MUTEX;
}

uint32_t scancode_of_evdev_code(uint32_t code) {
    return GetVirtualScanCodeFromVirtualKeyCode(GetVirtualKeyCodeFromKeycode(code, WINPR_KEYCODE_TYPE_EVDEV),
                                                WINPR_KBD_TYPE_IBM_ENHANCED);
}

// FreeRDP fills its keycode table from the names the X server gives its keycodes; with no X
// server to ask it has none that fits them. The table is copied once, so that a later
// freerdp_keyboard_init (for the layout of a connect) never changes it under a key event.
struct KeycodeTable {
    bool by_x_server = false;
    std::array<uint32_t, X11_KEYCODES> scancodes{};
};
const KeycodeTable &keycode_table() {
    static const KeycodeTable TABLE = [] {
        KeycodeTable table;
        std::lock_guard lock(init_mutex());
        freerdp_keyboard_init(0);
        table.by_x_server =
            freerdp_keyboard_get_rdp_scancode_from_x11_keycode(X11_ESCAPE) == RDP_SCANCODE_ESCAPE;
        if (table.by_x_server)
            for (uint32_t keycode = 0; keycode < X11_KEYCODES; ++keycode)
                table.scancodes[keycode] = freerdp_keyboard_get_rdp_scancode_from_x11_keycode(keycode);
        return table;
    }();
    return TABLE;
}

}  // namespace

uint32_t scancode_of_x11_keycode(uint32_t keycode) {
    const KeycodeTable &table = keycode_table();
    if (table.by_x_server) return keycode < X11_KEYCODES ? table.scancodes[keycode] : RDP_SCANCODE_UNKNOWN;
    // WinPR's own mapping of evdev's codes, which Wayland's keycodes are too.
    return keycode < EVDEV_OFFSET ? RDP_SCANCODE_UNKNOWN : scancode_of_evdev_code(keycode - EVDEV_OFFSET);
}

uint32_t freerdp_layout() {
    std::lock_guard lock(init_mutex());
    return freerdp_keyboard_init(0);
}

}  // namespace rdp::keyboard
