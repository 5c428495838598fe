#pragma once

#include <string>
#include <vector>

namespace peers {

// The keys an X server holds down (XQueryKeymap), by keysym name ("Alt_L"); what a remote
// session's display believes is pressed. Throws when the display cannot be opened.
std::vector<std::string> keys_down(const std::string &display);

// Locks the X server's keyboard group `group` (0 for the first layout of its list), as a layout
// switch of the desktop does. Throws when the display cannot be opened.
void lock_keyboard_group(const std::string &display, unsigned group);

}  // namespace peers
