#pragma once

#include <cstdint>
#include <optional>

// The keys of this computer's keyboard by where they lie, whatever its layout makes of them: the
// PC/AT set-1 scancode, which RDP sends and QEMU's extended key event of VNC carries.
namespace app::sessions {

struct ScanKey {
    uint16_t code = 0;
    bool extended = false;  // sent after the 0xE0 prefix
    bool operator==(const ScanKey &) const = default;
};

// The key with this X keycode (Wayland numbers its keys as X does), by FreeRDP's own mapping;
// none for 0 and for a code that names no key.
std::optional<ScanKey> physical_key(uint32_t x_keycode);

// QEMU's XT keycode of the key: its code, with the high bit set when it is an extended one.
uint32_t xt_key_code(ScanKey key);

}  // namespace app::sessions
