#pragma once

#include "common/result.h"
#include "signin/secret_text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// PKCE values and the token request of the Entra ID sign-in (authorization-code flow with PKCE,
// S256, public native client). Nothing is cached between sign-ins.
namespace signin::auth_cache {

struct PkcePair {
    SecretText code_verifier;    // 43 characters: 32 random bytes, base64url without padding
    std::string code_challenge;  // 43 characters: base64url (no padding) of SHA-256 of the verifier
};

// A fresh pair from OpenSSL's secure random source; fails only when that source fails.
common::Result<PkcePair> generate_pkce_pair();

// The S256 challenge of a verifier.
std::string pkce_challenge(std::string_view code_verifier);

// Base64url without padding.
std::string base64url(std::string_view bytes);

// The JSON object the token endpoint answers with. A `refresh_token` member is checked for its
// type and dropped.
struct TokenResponse {
    SecretText access_token;
};

// Reads a token answer: an object with a text `access_token`, an optional `refresh_token` that is a
// text or null, any other members, and nothing but white space after the object.
common::Result<TokenResponse> parse_token_response(std::string_view body);

// Which certificate authorities the token request trusts. Empty: the system's store. Tests point
// it at a throw-away CA; either way the peer's certificate and host name are fully verified.
struct HttpsTrust {
    std::filesystem::path ca_file;
};

// The token request: one form POST to the token endpoint (30 s for the whole request) with
// client_id, grant_type, scope, code, redirect_uri, req_cnf (when given) and code_verifier.
// Errors carry a display text: "Token exchange failed: " and the body for a non-2xx answer, the
// HTTPS client's own text for a failed transfer, or why the answer could not be read.
common::Result<TokenResponse> exchange_auth_code(std::string_view client_id, std::string_view scope,
                                                 std::string_view code,
                                                 std::optional<std::string_view> req_cnf,
                                                 std::string_view code_verifier,
                                                 const HttpsTrust &trust = {});

// The identity provider's error code in a text: "AADSTS" and the 1 to 8 digits right after its
// first occurrence; nothing when that occurrence has no digit or more than 8.
std::optional<std::string> aadsts_code(std::string_view text);

}  // namespace signin::auth_cache
