#pragma once

#include <string>
#include <vector>

namespace peers {

// The keys an X server holds down (XQueryKeymap), by keysym name ("Alt_L"); what a remote
// session's display believes is pressed. Throws when the display cannot be opened.
std::vector<std::string> keys_down(const std::string &display);

}  // namespace peers
