#pragma once

#include <cstdint>

// This computer's keyboard as FreeRDP sees it: the RDP scancode of a key by its X keycode, and the
// layout FreeRDP takes from the system's locale.
namespace rdp::keyboard {

// The key's RDP_SCANCODE_* (the set-1 code and the extended flag) by FreeRDP's own mapping of X
// keycodes, which reads the keycodes' names from the X server of DISPLAY; with none there, by
// WinPR's mapping of evdev's codes (X's and Wayland's keycodes are evdev's plus 8). Unknown keys
// give RDP_SCANCODE_UNKNOWN. The mapping is made on the first call.
uint32_t scancode_of_x11_keycode(uint32_t keycode);

// The keyboard layout of the system's locale (LANG and the like) as FreeRDP maps it, or 0 when it
// names none.
uint32_t layout_from_locale();

}  // namespace rdp::keyboard
