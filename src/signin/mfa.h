#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

// The Entra ID sign-in child: a short-lived second process of the program ("--mfa-auth URL") that
// shows the identity provider's sign-in page in a web-view window and carries the authorization
// code back to its parent through one marker line and its exit status.
namespace signin::mfa {

inline constexpr std::string_view USER_CANCELLED = "USER_CANCELLED";
inline constexpr std::string_view FAILED_TO_GET_TOKEN = "Failed to get token";
inline constexpr std::string_view TOKEN_MARKER = "MFA_TOKEN=";
inline constexpr std::string_view ERROR_MARKER = "MFA_ERROR=";
inline constexpr std::string_view NOT_A_WEB_ADDRESS = "The sign-in address is not an http or https URL";

// Shows the sign-in window, loads `authorize_url` (refused with "The sign-in address is not an http or
// https URL" before any window when it is not one) and runs the GTK main loop until the identity
// provider redirects to the native-client address (the code), the user closes the window
// ("USER_CANCELLED") or the window cannot be made (GTK's or WebKit's own text). Returns on the
// calling thread after the window is gone. `icon_png` is the window icon (none when empty or
// undecodable). Starts GTK, so it runs at most once per process and never next to Qt.
common::Result<std::string> get_aad_token(const std::string &authorize_url, std::string_view icon_png = {});

// The whole sign-in child: runs get_aad_token and writes the outcome, "\nMFA_TOKEN=<code>\n" to
// standard output or "\nMFA_ERROR=<text>\n" to standard error (an escaping fault gives its text or
// "MFA webview panicked"). Returns the exit status: 0 with a code, 1 otherwise.
int run_sign_in_child(const std::string &authorize_url, std::string_view icon_png = {});

// Makes GLib's fatal messages (g_error, and criticals made fatal) end the process with
// "\nMFA_ERROR=<message>\n" on standard error and exit status 1, in place of an abort that tells
// the parent nothing (WebKit aborts so when its sandbox or its D-Bus proxy cannot start). Once per
// process, before GTK starts.
void report_fatal_glib_messages();

// An address the web view may load: an absolute http or https URL with a host.
bool is_web_address(std::string_view address);

// The navigation rule: a target that begins with the native-client redirect address or with
// "ms-appx-web://" ends the sign-in; the web view never loads it.
bool is_token_redirect(std::string_view target);

// The authorization code of a captured redirect: the form-decoded value of the first query pair
// named "code". "Failed to get token" when the address does not parse or has no such pair.
common::Result<std::string> code_from_redirect(std::string_view address);

}  // namespace signin::mfa
