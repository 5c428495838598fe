#pragma once

#include <string>
#include <vector>

namespace peers {

// The keys an X server holds down (XQueryKeymap), by keysym name ("Alt_L"); what a remote
// session's display believes is pressed. Throws when the display cannot be opened.
std::vector<std::string> keys_down(const std::string &display);

// Makes the display's `group`th keyboard layout (from 0, in the order setxkbmap was given them)
// the one typed with, as a switch of layouts does. Throws when the display cannot be opened.
void lock_layout(const std::string &display, unsigned group);

// Presses the keys of these X key codes one after the other and lets them go in the reverse order
// (37, 50, 35: Ctrl+Shift and the key left of Return), through XTest, with the layout the display
// types with (xdotool types a key code with the first). Throws when the display cannot be opened.
void press_together(const std::string &display, const std::vector<unsigned> &key_codes);

}  // namespace peers
