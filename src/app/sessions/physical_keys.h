#pragma once

#include <cstdint>
#include <optional>

// The keys of this computer's keyboard by where they lie, whatever its layout makes of them, as
// FreeRDP sees them: the PC/AT set-1 scancode, which RDP sends and QEMU's extended key event of
// VNC carries; and the keyboard layout FreeRDP's own client announces.
namespace app::sessions {

// The RDP_SCANCODE_* (the set-1 code and the extended flag) of the key with this X keycode, by
// FreeRDP's own mapping of X keycodes, which reads the keycodes' names from the X server of
// DISPLAY; with none there, by its evdev code (X's and Wayland's keycodes are evdev's plus 8).
// None for 0 and for a code that names no key. The mapping is made on the first call.
std::optional<uint32_t> physical_key(uint32_t x_keycode);

// QEMU's XT keycode of a key's RDP_SCANCODE_*: its code, with the high bit set when it is an
// extended one.
uint32_t xt_key_code(uint32_t scancode);

// The RDP_SCANCODE_* of a key by its evdev code, as FreeRDP's mapping of an X server with XKB's
// evdev keycodes gives it: WinPR's mapping of evdev's codes, with the keys it leaves out or takes
// for others set right.
uint32_t scancode_of_evdev_code(uint32_t code);

// The keyboard layout (KBD_*) FreeRDP takes for this computer: that of the active group of the
// X server of DISPLAY, else that of the system's locale, else KBD_US. Asks the X server anew at
// each call: call it off the UI thread.
uint32_t freerdp_layout();

}  // namespace app::sessions
