#pragma once

#include <memory>
#include <string>

#include "peers/process.h"

namespace peers {

// Openbox managing an X display with its own settings, where Alt+Tab switches windows; ready once
// it has claimed the display. Throws when openbox is missing or does not come up.
class WindowManager {
public:
    explicit WindowManager(const std::string &display);

private:
    std::unique_ptr<Process> process_;
};

}  // namespace peers
