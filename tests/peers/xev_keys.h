#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/process.h"

namespace peers {

// The keys that programs on an X display see pressed: xev over the whole screen of a display with
// no window manager, where the keyboard focus follows the pointer, so that xev hears every key
// the display's keyboard gives.
class XevKeys {
public:
    explicit XevKeys(const std::string &display);
    // xev run by a command that makes it an X client of the display (runuser, env DISPLAY=...).
    explicit XevKeys(std::vector<std::string> as_client);
    XevKeys(const XevKeys &) = delete;
    XevKeys &operator=(const XevKeys &) = delete;

    // xev's window is on the screen.
    bool mapped() const;

    struct Press {
        std::string keysym;  // xev's name of it, as the display's layout and modifiers make it
        unsigned state = 0;  // the modifiers before it: 0x1 Shift, 0x4 Control, 0x8 Mod1
    };
    // Every key press so far, in order.
    std::vector<Press> presses() const;

private:
    std::string text() const;

    TempDir dir_;
    std::filesystem::path log_;
    std::unique_ptr<Process> xev_;
};

}  // namespace peers
