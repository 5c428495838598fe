/*
 * Runs the child side of the sign-in. run_sign_in_child installs the GLib log writer, then has
 * get_aad_token show the window and read the authorization code from the redirect it ends on. The
 * result leaves the process as a marked line: the code on standard output with exit status 0, or
 * an error on standard error with status 1. The parent relies on exactly this pairing of stream,
 * marker and status.
 */
#include "signin/mfa.h"
#include "common/utf8.h"

#include "common/log.h"
#include "signin/identity_provider.h"
#include "signin/mfa_window.h"
#include "signin/url_text.h"

#include <glib.h>

#include <unistd.h>

#include <cstdio>
#include <exception>

namespace signin::mfa {
namespace {

constexpr std::string_view PACKAGED_APP_PREFIX = "ms-appx-web://";

// "+" is replaced before the escapes are decoded, so that an escaped plus survives: "a+b%2Bc"
// gives "a b+c".
std::string form_decode(std::string_view text) {
    std::string spaced(text);
    for (char &c : spaced)
        if (c == '+') c = ' ';
    return common::utf8::lossy(url_text::percent_decode(spaced));
}

// The leading line feed puts the marker at the start of a line even after unfinished output from
// elsewhere. The flush matters because _exit, used after a fatal GLib message, does not empty
// stdio buffers.
void write_line(std::FILE *stream, std::string_view marker, std::string_view text) {
    std::string line = "\n";
    line += marker;
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

// The text of a structured GLib message, on one line.
std::string message_of(const GLogField *fields, gsize count) {
    std::string text;
    for (gsize i = 0; i < count; ++i) {
        if (std::string_view(fields[i].key) != "MESSAGE" || !fields[i].value) continue;
        const char *value = static_cast<const char *>(fields[i].value);
        // In a GLib log field a negative length means a NUL-terminated string; otherwise it is the
        // number of bytes.
        text = fields[i].length < 0 ? std::string(value) : std::string(value, size_t(fields[i].length));
    }
    // The parent takes a single marked line, so anything after a line break would be lost.
    for (char &c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text.empty() ? std::string("the web view failed with a fatal GLib error") : text;
}

GLogWriterOutput write_glib_message(GLogLevelFlags level, const GLogField *fields, gsize count, gpointer) {
    if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)))
        return g_log_writer_default(level, fields, count, nullptr);
    write_line(stderr, ERROR_MARKER, message_of(fields, count));
    // Leaves before GLib can abort the process, so the parent sees a normal exit with status 1
    // next to the error line.
    _exit(1);
}

}  // namespace

// GLib accepts one writer function per process, so this may be called only once.
void report_fatal_glib_messages() { g_log_set_writer_func(write_glib_message, nullptr, nullptr); }

bool is_web_address(std::string_view address) {
    const std::string text(address);
    GUri *uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return false;
    const std::string scheme = g_uri_get_scheme(uri);
    const char *host = g_uri_get_host(uri);
    const bool web = (scheme == "http" || scheme == "https") && host && *host;
    g_uri_unref(uri);
    return web;
}

// Compared by prefix, because the query with the code follows the address.
bool is_token_redirect(std::string_view target) {
    return target.starts_with(identity_provider::native_client_redirect_uri()) ||
           target.starts_with(PACKAGED_APP_PREFIX);
}

common::Result<std::string> code_from_redirect(std::string_view address) {
    const std::string text(address);
    // The query stays encoded so that it is split before decoding: "code=a%26b" gives "a&b" rather
    // than breaking at the "&". NON_DNS allows for a host that is not a DNS name.
    GUri *uri =
        g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
    if (!uri) return common::fail(std::string(FAILED_TO_GET_TOKEN));
    const char *raw_query = g_uri_get_query(uri);
    // Copied because the text belongs to the GUri, which is freed next.
    const std::string query = raw_query ? raw_query : "";
    g_uri_unref(uri);

    std::string_view rest = query;
    while (!rest.empty()) {
        const size_t end = rest.find('&');
        const std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t equals = pair.find('=');
        if (form_decode(pair.substr(0, equals)) != "code") continue;
        return form_decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    }
    return common::fail(std::string(FAILED_TO_GET_TOKEN));
}

common::Result<std::string> get_aad_token(const std::string &authorize_url, std::string_view icon_png) {
    if (!is_web_address(authorize_url)) return common::fail(std::string(NOT_A_WEB_ADDRESS));
    auto outcome = run_sign_in_window(authorize_url, icon_png);
    common::log::get("signin::mfa")->debug("MFA WebView event loop exited");
    if (!outcome) return std::move(outcome).error();
    // This exact text is what the parent searches for to tell a cancel from a failure.
    if (outcome->cancelled) return common::fail(std::string(USER_CANCELLED));
    if (!outcome->redirect) return common::fail(std::string(FAILED_TO_GET_TOKEN));
    return code_from_redirect(*outcome->redirect);
}

int run_sign_in_child(const std::string &authorize_url, std::string_view icon_png) {
    // Comes before the window is opened, so that a fatal message during its set-up is reported as
    // well.
    report_fatal_glib_messages();
    std::string failure;
    try {
        auto code = get_aad_token(authorize_url, icon_png);
        if (code) {
            write_line(stdout, TOKEN_MARKER, *code);
            return 0;
        }
        failure = code.error().message();
    } catch (const std::exception &fault) {
        failure = *fault.what() ? fault.what() : "MFA webview panicked";
    } catch (...) {
        failure = "MFA webview panicked";
    }
    write_line(stderr, ERROR_MARKER, failure);
    return 1;
}

}  // namespace signin::mfa
