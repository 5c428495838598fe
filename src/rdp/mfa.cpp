/*
 * Runs the sign-in window and takes the "code" parameter out of the address it ends on.
 * get_aad_token hands the code or an error to its caller. run_sign_in_child wraps it for a
 * separate process, which reports through one marked line, on stdout or stderr, and its exit
 * status.
 */
#include "rdp/mfa.h"
#include "common/utf8.h"

#include "common/log.h"
#include "rdp/identity_provider.h"
#include "rdp/mfa_window.h"
#include "rdp/url_text.h"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace rdp::mfa {
namespace {

constexpr std::string_view PACKAGED_APP_PREFIX = "ms-appx-web://";

// Pluses turn into spaces before the escapes are decoded, so an escaped plus survives: "a+b%2Bc"
// gives "a b+c".
std::string form_decode(std::string_view text) {
    std::string spaced(text);
    for (char &c : spaced)
        if (c == '+') c = ' ';
    return common::utf8::lossy(url_text::percent_decode(spaced));
}

void write_line(std::FILE *stream, std::string_view marker, std::string_view text) {
    // The leading newline puts the marker at the start of a line even when earlier output left one
    // unfinished.
    std::string line = "\n";
    line += marker;
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

bool is_token_redirect(std::string_view target) {
    return target.starts_with(identity_provider::native_client_redirect_uri()) ||
           target.starts_with(PACKAGED_APP_PREFIX);
}

common::Result<std::string> code_from_redirect(std::string_view address) {
    const std::string text(address);
    // G_URI_FLAGS_ENCODED keeps the query's escapes, so a %26 within a value is not taken for a
    // separator below.
    GUri *uri =
        g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
    if (!uri) return common::fail(std::string(FAILED_TO_GET_TOKEN));
    const char *raw_query = g_uri_get_query(uri);
    // Copied because the query string belongs to the GUri, which is freed next.
    const std::string query = raw_query ? raw_query : "";
    g_uri_unref(uri);

    std::string_view rest = query;
    while (!rest.empty()) {
        const size_t end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        // The last pair has no '&' after it: npos + 1 would wrap to 0 and read the same text again
        // without end.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t equals = pair.find('=');
        if (form_decode(pair.substr(0, equals)) != "code") continue;
        return form_decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    }
    return common::fail(std::string(FAILED_TO_GET_TOKEN));
}

common::Result<std::string> get_aad_token(const std::string &authorize_url, std::string_view icon_png) {
    auto outcome = run_sign_in_window(authorize_url, icon_png);
    common::log::get("rdp::mfa")->debug("MFA WebView event loop exited");
    if (!outcome) return std::move(outcome).error();
    if (outcome->cancelled) return common::fail(std::string(USER_CANCELLED));
    if (!outcome->redirect) return common::fail(std::string(FAILED_TO_GET_TOKEN));
    return code_from_redirect(*outcome->redirect);
}

int run_sign_in_child(const std::string &authorize_url, std::string_view icon_png) {
    std::string failure;
    try {
        auto code = get_aad_token(authorize_url, icon_png);
        if (code) {
            write_line(stdout, TOKEN_MARKER, *code);
            return 0;
        }
        failure = code.error().message();
    } catch (const std::exception &fault) {
        // An exception with an empty text still gets a message.
        failure = *fault.what() ? fault.what() : "MFA webview panicked";
    } catch (...) {
        failure = "MFA webview panicked";
    }
    write_line(stderr, ERROR_MARKER, failure);
    return 1;
}

}  // namespace rdp::mfa
