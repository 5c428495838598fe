#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "peers/process.h"

namespace peers {

// A Wayland compositor of the test's own (weston), its socket in a private runtime directory.
// On an X display it runs its X11 back end, whose seat is that display's keyboard and pointer, with
// the kiosk shell, which shows the one window full size at the output's top left. Headless, it
// has no seat at all.
class Weston {
public:
    // On `x_display`, an output of width x height at the display's top left.
    Weston(const std::string &x_display, int width, int height);
    // Headless: an output in memory and no input seat.
    Weston();

    // What a client adds to its environment to use this compositor through Qt's Wayland platform.
    std::map<std::string, std::string> client_environment() const;

private:
    void start(std::vector<std::string> argv, std::map<std::string, std::string> env);

    TempDir runtime_;
    std::unique_ptr<Process> server_;
};

}  // namespace peers
