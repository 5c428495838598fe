#include "rdp/keyboard.h"

#include <freerdp/locale/keyboard.h>
#include <freerdp/locale/locale.h>
#include <freerdp/scancode.h>

namespace rdp::keyboard {

uint32_t scancode_of_x11_keycode(uint32_t keycode) {
    // FreeRDP fills its process-wide keycode table here; the layout it reports is not used.
    static const bool MAPPED = (freerdp_keyboard_init(0), true);
    (void)MAPPED;
    return freerdp_keyboard_get_rdp_scancode_from_x11_keycode(keycode);
}

uint32_t layout_from_locale() {
    DWORD layout = 0;
    return freerdp_detect_keyboard_layout_from_system_locale(&layout) == 0 ? layout : 0;
}

}  // namespace rdp::keyboard
