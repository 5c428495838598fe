#include "app/sessions/physical_keys.h"

#include "rdp/keyboard.h"

#include <freerdp/scancode.h>

namespace app::sessions {

std::optional<ScanKey> physical_key(uint32_t x_keycode) {
    if (x_keycode == 0) return std::nullopt;
    const uint32_t scancode = ::rdp::keyboard::scancode_of_x11_keycode(x_keycode);
    if (RDP_SCANCODE_CODE(scancode) == 0) return std::nullopt;
    return ScanKey{uint16_t(RDP_SCANCODE_CODE(scancode)), bool(RDP_SCANCODE_EXTENDED(scancode))};
}

uint32_t xt_key_code(ScanKey key) { return key.extended ? 0x80u | key.code : key.code; }

}  // namespace app::sessions
