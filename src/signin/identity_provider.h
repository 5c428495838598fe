#pragma once

#include <string>
#include <string_view>

// Where the Entra ID sign-in talks to: the identity provider's sign-in host and its three
// addresses. The host is a setting: QUINTARIS_AAD_HOST (a host name or address, optionally with
// ":port") replaces the public Entra ID host, e.g. for a national cloud. The sign-in child reads
// the same variable, which it inherits.
namespace signin::identity_provider {

inline constexpr std::string_view DEFAULT_HOST = "login.microsoftonline.com";
inline constexpr const char *HOST_VARIABLE = "QUINTARIS_AAD_HOST";

// The client identifier of the program at the identity provider, the same in both requests.
inline constexpr std::string_view CLIENT_ID = "c13fd555-8259-95a0-09db-266b649c5d3f";

// The host in force: the variable's value when it is a well-formed host[:port], else DEFAULT_HOST.
std::string host();

// "https://" + host() + the endpoint path.
std::string authorize_endpoint();
std::string token_endpoint();
std::string native_client_redirect_uri();

}  // namespace signin::identity_provider
