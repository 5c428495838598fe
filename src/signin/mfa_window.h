#pragma once

#include "common/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The window of the sign-in child. It lives in a module next to the program's executable, loaded
// only here, so that GTK 3 and WebKitGTK stay out of the program's main process.
namespace signin::mfa {

struct WindowOutcome {
    bool cancelled = false;               // the user closed the window
    std::optional<std::string> redirect;  // the captured redirect address
};

// The module's path: beside the executable that runs (the link /proc/self/exe points to).
common::Result<std::filesystem::path> web_view_module_path();

// Loads the module, starts GTK, shows the window, runs the main loop until a redirect or a close
// request, then releases the web view, the window and the application. Fails with GTK's or
// WebKit's text, or with the loader's when the module cannot be loaded.
common::Result<WindowOutcome> run_sign_in_window(const std::string &authorize_url, std::string_view icon_png);

}  // namespace signin::mfa
