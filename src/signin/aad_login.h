#pragma once

#include "signin/auth_cache.h"
#include "signin/secret_text.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

// The parent side of the Entra ID sign-in, called by the RDP engine's access-token callback:
// PKCE pair, authorize address, the sign-in child, its outcome and the token request.
namespace signin::aad_login {

enum class TokenStatus {
    Written,    // *token_slot holds a strdup copy of the access token, now owned by FreeRDP
    Cancelled,  // the user closed the sign-in window; the slot is untouched
    Failed,     // any other failure (already logged); the slot is untouched
};

struct SignInOptions {
    std::filesystem::path executable;         // empty: the running program (/proc/self/exe)
    std::chrono::seconds child_timeout{180};  // the child is killed after this
    auth_cache::HttpsTrust trust;             // empty: the system's CA store
};

// The scope as the identity provider wants it: percent-decoded, or exactly as received when the
// decoded bytes are not UTF-8.
std::string decode_scope(std::string_view scope);

// "https://<host>/common/oauth2/v2.0/authorize?client_id=...&response_type=code&redirect_uri=...
// &scope=...&code_challenge=...&code_challenge_method=S256".
std::string authorize_url(std::string_view decoded_scope, std::string_view code_challenge);

// What a finished child reported.
struct ChildOutcome {
    enum class Kind { Code, NoCode, Cancelled, Failed } kind = Kind::Failed;
    SecretText code;      // Kind::Code: the authorization code
    std::string message;  // Kind::Failed: the child's error text
};

// Reads a child's wait status and output: exit 0 gives the code of the first "MFA_TOKEN=" line
// (or NoCode); any other end is Cancelled when standard error holds "USER_CANCELLED", else Failed
// with the first "MFA_ERROR=" line's text or, without one, all of standard error trimmed.
ChildOutcome parse_child_outcome(int wait_status, std::string_view out, std::string_view err);

// Stores a strdup copy of `token` in `*slot` and wipes `token`. False, slot untouched, when the
// token holds a NUL byte or the copy cannot be made.
bool write_access_token(char **slot, SecretText &token);

// One whole sign-in for FreeRDP's GetAccessToken (token type AAD): `scope` and `req_cnf` are the
// texts FreeRDP passed (null when absent). Blocks for up to the child's time-out plus 30 s. Every
// failure is logged here without secrets; nothing is thrown.
TokenStatus request_access_token(const char *scope, const char *req_cnf, char **token_slot,
                                 const SignInOptions &options = {}) noexcept;

}  // namespace signin::aad_login
