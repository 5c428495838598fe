/*
 * Parses an endpoint address from left to right into a Dsn and puts it together again as text or
 * as the posting URL. The default port 443 is left out of both, and trailing slashes are gone, so
 * text() can differ from what was parsed.
 */
#include "common/crash_report/dsn.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace common::crash_report {
namespace {

// False for an empty text, so a missing project id fails the digit test. The cast is needed
// because the ctype functions are undefined for negative char values.
bool all_of(std::string_view text, int (*test)(int)) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') return host.size() > 2 && host.back() == ']';
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
}

}  // namespace

std::string Dsn::envelope_url() const {
    std::string url = "https://" + host;
    if (port != 443) url += ":" + std::to_string(port);
    return url + path_prefix + "/api/" + project_id + "/envelope/";
}

std::string Dsn::text() const {
    std::string out = "https://" + public_key + "@" + host;
    if (port != 443) out += ":" + std::to_string(port);
    return out + path_prefix + "/" + project_id;
}

common::Result<Dsn> parse_dsn(std::string_view text) {
    constexpr std::string_view SCHEME = "https://";
    if (text.substr(0, SCHEME.size()) != SCHEME) return common::fail("the DSN must be an https:// address");
    std::string_view rest = text.substr(SCHEME.size());

    const auto at = rest.find('@');
    if (at == std::string_view::npos) return common::fail("the DSN has no public key");
    const std::string_view key = rest.substr(0, at);
    if (key.find(':') != std::string_view::npos) return common::fail("the DSN must not carry a secret key");
    if (key.size() != 32 || !all_of(key, std::isxdigit))
        return common::fail("the DSN's public key is not 32 hex digits");
    rest = rest.substr(at + 1);

    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return common::fail("the DSN has no project id");
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = rest.substr(slash);

    Dsn dsn;
    dsn.public_key = std::string(key);
    const auto closing = authority.rfind(']');
    const auto colon = authority.rfind(':');
    // A colon counts as the port separator only after the closing bracket, if there is one:
    // "[::1]:9000" gives port 9000, while in "[::1]" the last colon belongs to the address.
    if (colon != std::string_view::npos && (closing == std::string_view::npos || colon > closing)) {
        const std::string_view port = authority.substr(colon + 1);
        int value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first character that is no digit, so "90a" is caught by
        // comparing end; a number too large for int sets error.
        if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 ||
            value > 65535)
            return common::fail("the DSN's port is not a number from 1 to 65535");
        dsn.port = value;
        authority = authority.substr(0, colon);
    }
    if (!valid_host(authority)) return common::fail("the DSN's host is not valid");
    dsn.host = std::string(authority);

    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // path starts with '/', so a slash is found: "/a/b/42" gives project 42 and prefix "/a/b", and
    // "/42" an empty prefix.
    const auto last = path.rfind('/');
    const std::string_view project = path.substr(last + 1);
    if (!all_of(project, std::isdigit)) return common::fail("the DSN's project id is not a number");
    const std::string_view prefix = path.substr(0, last);
    // A '?' or '#' in the last segment has already failed the digit test; here they are refused in
    // the prefix.
    if (prefix.find_first_of("?#") != std::string_view::npos)
        return common::fail("the DSN's path is not valid");
    dsn.project_id = std::string(project);
    dsn.path_prefix = std::string(prefix);
    return dsn;
}

}  // namespace common::crash_report
