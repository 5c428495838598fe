/*
 * Builds the sign-in addresses from one host and fixed paths. The host is read from the
 * environment on each call, so parent and child agree as long as both see the same variable.
 */
#include "signin/identity_provider.h"

#include <cstdlib>

namespace signin::identity_provider {
namespace {

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// The value is placed unescaped into an address, so characters such as "/", "@" and "?" are
// refused, and "[" with them, which rules out bracketed IPv6 addresses.
bool well_formed(std::string_view value) {
    const size_t colon = value.find(':');
    const std::string_view name = value.substr(0, colon);
    if (name.empty() || name.front() == '.' || name.front() == '-') return false;
    for (const char c : name)
        if (!host_char(c)) return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = value.substr(colon + 1);
    // Five digits keep the number at 99999 or less, so it cannot overflow; "65536" then fails the
    // range test.
    if (port.empty() || port.size() > 5) return false;
    unsigned number = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number >= 1 && number <= 65535;
}

std::string address(std::string_view path) { return "https://" + host() + std::string(path); }

}  // namespace

std::string host() {
    const char *value = std::getenv(HOST_VARIABLE);
    if (value && well_formed(value)) return value;
    return std::string(DEFAULT_HOST);
}

std::string authorize_endpoint() { return address("/common/oauth2/v2.0/authorize"); }
std::string token_endpoint() { return address("/common/oauth2/v2.0/token"); }
std::string native_client_redirect_uri() { return address("/common/oauth2/nativeclient"); }

}  // namespace signin::identity_provider
