#pragma once

#include <chrono>
#include <optional>
#include <string>

// Acting as the user (and the window manager) on an X display: finding a top-level window by its
// title and asking it to close, as a click on its close button does.
namespace mfa_test {

struct TopLevel {
    unsigned long id = 0;
    int width = 0;
    int height = 0;
    bool fixed_size = false;  // the size hints pin the minimum and maximum to the current size
    bool has_icon = false;    // _NET_WM_ICON is set
};

// Polls until a mapped top-level window titled `title` exists on `display`.
std::optional<TopLevel> wait_for_window(const std::string &display, const std::string &title,
                                        std::chrono::milliseconds timeout);

// Sends WM_DELETE_WINDOW to the window.
bool request_close(const std::string &display, unsigned long window);

}  // namespace mfa_test
