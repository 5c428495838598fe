#include "peers/window_manager.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace peers {

WindowManager::WindowManager(const std::string &display) {
    if (find_program("openbox").empty())
        throw std::runtime_error("openbox is not installed (package openbox)");
    process_ = std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"},
                                         std::map<std::string, std::string>{{"DISPLAY", display}});
    // A window manager that has claimed the display names its check window on the root window.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string output;
        if (run({"env", "DISPLAY=" + display, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &output) == 0 &&
            output.find("window id #") != std::string::npos)
            return;
        if (!process_->running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("openbox did not take the display " + display);
}

}  // namespace peers
