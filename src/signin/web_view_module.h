#pragma once

#include <cstddef>

// The plain C interface of the sign-in child's web-view module. GTK 3 and WebKitGTK live in that
// module alone, so that only the sign-in child ever loads them and the program's main process
// never maps them.
extern "C" {

// What the module needs of the program: the navigation rule and its debug log.
struct QuintarisWebViewHooks {
    int (*is_token_redirect)(const char *target);
    void (*debug)(const char *text);
};

// The window's outcome. `redirect` and `error` are null or strings made with malloc, which the
// caller frees.
struct QuintarisWebViewOutcome {
    int failed;
    int cancelled;
    char *redirect;
    char *error;
};

// Starts GTK, shows the window, runs the main loop until a redirect, a close request or a fault,
// then releases the web view, the window and the application. Never throws.
using QuintarisRunWebView = void (*)(const char *authorize_url, const char *icon_png, size_t icon_size,
                                     const QuintarisWebViewHooks *hooks, QuintarisWebViewOutcome *outcome);
}

namespace signin::web_view {

// The module's file, next to the program's executable, and its entry.
inline constexpr const char *MODULE_FILE = "quintaris-sign-in-window.so";
inline constexpr const char *ENTRY = "quintaris_run_web_view";

}  // namespace signin::web_view
