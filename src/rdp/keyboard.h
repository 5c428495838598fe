#pragma once

#include <cstdint>

// This computer's keyboard as FreeRDP sees it: the RDP scancode of a key by its X keycode, and the
// keyboard layout FreeRDP's own client announces.
namespace rdp::keyboard {

// The key's RDP_SCANCODE_* (the set-1 code and the extended flag) by FreeRDP's own mapping of X
// keycodes, which reads the keycodes' names from the X server of DISPLAY; with none there, by
// the evdev code (X's and Wayland's keycodes are evdev's plus 8). Unknown keys give
// RDP_SCANCODE_UNKNOWN. The mapping is made on the first call.
uint32_t scancode_of_x11_keycode(uint32_t keycode);

// The RDP_SCANCODE_* of a key by its evdev code, as FreeRDP's mapping of an X server with XKB's
// evdev keycodes gives it: WinPR's mapping of evdev's codes, with the keys it leaves out or takes
// for others set right.
uint32_t scancode_of_evdev_code(uint32_t code);

// The keyboard layout (KBD_*) FreeRDP takes for this computer: that of the active group of the
// X server of DISPLAY, else that of the system's locale, else KBD_US. Asks the X server anew at
// each call: call it off the UI thread.
uint32_t freerdp_layout();

}  // namespace rdp::keyboard
