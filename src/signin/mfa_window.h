#pragma once

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

// The GTK 3 + WebKitGTK 4.1 window of the sign-in child (kept apart from everything Qt).
namespace signin::mfa {

struct WindowOutcome {
    bool cancelled = false;               // the user closed the window
    std::optional<std::string> redirect;  // the captured redirect address
};

// Starts GTK, shows the window, runs the main loop until a redirect or a close request, then
// releases the web view, the window and the application. Fails with GTK's or WebKit's text.
common::Result<WindowOutcome> run_sign_in_window(const std::string &authorize_url, std::string_view icon_png);

}  // namespace signin::mfa
