#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "peers/process.h"

namespace peers {

// Openbox managing an X display with its own settings, where Alt+Tab switches windows; ready once
// it has claimed the display. Throws when openbox is missing or does not come up.
class WindowManager {
public:
    explicit WindowManager(const std::string &display);

    // Returns once openbox has handled every event the X server gave it before the call (a key
    // that switches windows, a click): it answers a request for a window's frame extents after
    // them. False when no answer came within `limit`.
    bool caught_up(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // Asks openbox to maximise the window, as its title bar's button does, and returns once
    // openbox has handled the request. False when it did not answer within 30 seconds.
    bool maximise(unsigned long window) const;

private:
    std::string display_;
    std::unique_ptr<Process> process_;
};

}  // namespace peers
