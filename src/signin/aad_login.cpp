/*
 * Runs one whole Entra ID sign-in in the parent process. request_access_token checks the C
 * arguments and hands over to sign_in, which decodes the scope, makes a PKCE pair, runs the child
 * with the authorize address, turns its end into a ChildOutcome and trades the code for an access
 * token. The decoded scope and the PKCE pair are made once, up front, because the authorize
 * address and the token request must agree on both. The caller's slot is written only in the very
 * last step, so an earlier failure leaves it untouched.
 */
#include "signin/aad_login.h"

#include "common/ascii.h"
#include "common/log.h"
#include "common/utf8.h"
#include "signin/aad_child.h"
#include "signin/identity_provider.h"
#include "signin/mfa.h"
#include "signin/url_text.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace signin::aad_login {
namespace {

std::shared_ptr<spdlog::logger> logger() { return common::log::get("rdp::aad"); }

// The lines are views into `text` and last only as long as its buffer. "a\r\nb" gives "a" and "b";
// a last line without a line feed keeps its "\r", and a final line feed adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The first line that begins with `marker`, with every leading repetition of it removed.
std::optional<std::string_view> marked_line(std::string_view text, std::string_view marker) {
    for (std::string_view line : split_lines(text)) {
        // The marker counts only at the very start of a line, so other output on the same stream
        // is passed over.
        if (!line.starts_with(marker)) continue;
        while (line.starts_with(marker)) line.remove_prefix(marker.size());
        return line;
    }
    return std::nullopt;
}

// Null and invalid UTF-8 both give nullopt: for the scope that ends the sign-in, for req_cnf it
// means the field is left out of the token request.
std::optional<std::string_view> utf8_text(const char *value) {
    if (!value) return std::nullopt;
    const std::string_view text(value);
    if (!common::utf8::is_valid(text)) return std::nullopt;
    return text;
}

TokenStatus sign_in(std::string_view scope_received, std::optional<std::string_view> req_cnf,
                    char **token_slot, const SignInOptions &options) {
    const std::string scope = decode_scope(scope_received);
    auto pkce = auth_cache::generate_pkce_pair();
    if (!pkce) {
        logger()->error("AAD MFA: could not make the PKCE pair: {}", pkce.error().message());
        return TokenStatus::Failed;
    }

    std::filesystem::path executable = options.executable;
    if (executable.empty()) {
        auto own = aad_child::own_executable();
        if (!own) {
            logger()->error("AAD MFA: failed to spawn login subprocess: {}", own.error().message());
            return TokenStatus::Failed;
        }
        executable = std::move(*own);
    }

    const auto environment = aad_child::sign_in_child_environment(aad_child::current_environment());
    auto run = aad_child::run_login_child(executable, authorize_url(scope, pkce->code_challenge), environment,
                                          options.child_timeout);
    if (!run) {
        logger()->error("{}", run.error().message());
        return TokenStatus::Failed;
    }

    // Standard output carries the authorization code, so the working copy is a SecretText and the
    // raw buffer is wiped once it has been converted. Standard error carries the child's failure
    // text and stays a plain string.
    const SecretText out(common::utf8::lossy(run->out));
    const std::string err = common::utf8::lossy(run->err);
    wipe_string(run->out);
    ChildOutcome outcome = parse_child_outcome(run->wait_status, out.str(), err);
    switch (outcome.kind) {
        case ChildOutcome::Kind::Cancelled:
            return TokenStatus::Cancelled;
        case ChildOutcome::Kind::NoCode:
            logger()->error("AAD MFA: login window exited without returning an authorization code");
            return TokenStatus::Failed;
        case ChildOutcome::Kind::Failed:
            logger()->error("AAD MFA login failed: {}", outcome.message);
            // An error naming one of WebKitGTK's helper processes gets a second log line with the
            // packages to install; the result is Failed either way.
            if (outcome.message.find("WebKitNetworkProcess") != std::string::npos ||
                outcome.message.find("WebKitWebProcess") != std::string::npos)
                logger()->error(
                    "AAD MFA: the Microsoft sign-in window needs the host's WebKitGTK 4.1 (openSUSE: "
                    "libwebkit2gtk-4_1-0, Fedora: webkit2gtk4.1, Debian/Ubuntu: libwebkit2gtk-4.1-0, Arch: "
                    "webkit2gtk-4.1). Install it and retry.");
            return TokenStatus::Failed;
        case ChildOutcome::Kind::Code:
            break;
    }

    // The scope goes in decoded, because the form body percent-encodes it again. The verifier must
    // belong to the challenge sent in the authorize address, or the identity provider refuses the
    // code.
    auto token = auth_cache::exchange_auth_code(identity_provider::CLIENT_ID, scope, outcome.code.str(),
                                                req_cnf, pkce->code_verifier.str(), options.trust);
    if (!token) {
        // The error message can hold the provider's whole answer, so only the short AADSTS code
        // taken from it is logged.
        if (auto code = auth_cache::aadsts_code(token.error().message()))
            logger()->error("AAD MFA: token exchange rejected by Microsoft ({})", *code);
        else
            logger()->error("AAD MFA: token exchange failed (network/TLS error, no AADSTS code)");
        return TokenStatus::Failed;
    }
    return write_access_token(token_slot, token->access_token) ? TokenStatus::Written : TokenStatus::Failed;
}

}  // namespace

// "a%20b" becomes "a b", while "%FF" decodes to a byte that is not UTF-8 and so comes back as
// "%FF".
std::string decode_scope(std::string_view scope) {
    std::string decoded = url_text::percent_decode(scope);
    if (!common::utf8::is_valid(decoded)) return std::string(scope);
    return decoded;
}

// Expects the scope decoded, since it is encoded here; an encoded one would have its "%" signs
// encoded again. The redirect address goes in as it stands: its host is limited to letters,
// digits, ".", "-" and a port, so it cannot hold a "&" that would split the query.
std::string authorize_url(std::string_view decoded_scope, std::string_view code_challenge) {
    return identity_provider::authorize_endpoint() +
           "?client_id=" + std::string(identity_provider::CLIENT_ID) +
           "&response_type=code&redirect_uri=" + identity_provider::native_client_redirect_uri() +
           "&scope=" + url_text::percent_encode(decoded_scope) +
           "&code_challenge=" + url_text::percent_encode(code_challenge) + "&code_challenge_method=S256";
}

ChildOutcome parse_child_outcome(int wait_status, std::string_view out, std::string_view err) {
    ChildOutcome outcome;
    // WEXITSTATUS has a meaning only after WIFEXITED. A child ended by a signal, as after the
    // time-out, therefore takes the error path even if it had already written a code line.
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) {
        if (auto code = marked_line(out, mfa::TOKEN_MARKER)) {
            outcome.kind = ChildOutcome::Kind::Code;
            outcome.code = SecretText(std::string(*code));
        } else {
            outcome.kind = ChildOutcome::Kind::NoCode;
        }
        return outcome;
    }
    // The child reports a cancelled window as an ordinary error line with exit status 1, so this
    // test has to come before the marker is read; otherwise a cancel would come back as Failed.
    if (err.find(mfa::USER_CANCELLED) != std::string_view::npos) {
        outcome.kind = ChildOutcome::Kind::Cancelled;
        return outcome;
    }
    outcome.kind = ChildOutcome::Kind::Failed;
    outcome.message = std::string(marked_line(err, mfa::ERROR_MARKER).value_or(common::trim_ascii(err)));
    return outcome;
}

bool write_access_token(char **slot, SecretText &token) {
    // strdup stops at the first NUL, so such a token would reach the caller cut short.
    if (token.str().find('\0') != std::string::npos) {
        token.wipe();
        return false;
    }
    char *copy = strdup(token.str().c_str());
    // Wiped before the copy is checked, so the token is gone from `token` on the out-of-memory
    // path too.
    token.wipe();
    if (!copy) {
        logger()->error("AAD MFA: strdup of access token failed (out of memory)");
        return false;
    }
    *slot = copy;
    return true;
}

TokenStatus request_access_token(const char *scope, const char *req_cnf, char **token_slot,
                                 const SignInOptions &options) noexcept {
    // The function is noexcept, so an exception leaving it would end the process; both handlers
    // turn one into Failed instead.
    try {
        const auto scope_text = utf8_text(scope);
        if (!scope_text || !token_slot) return TokenStatus::Failed;
        return sign_in(*scope_text, utf8_text(req_cnf), token_slot, options);
    } catch (const std::exception &fault) {
        logger()->error("AAD MFA: sign-in failed: {}", fault.what());
    } catch (...) {
        logger()->error("AAD MFA: sign-in failed");
    }
    return TokenStatus::Failed;
}

}  // namespace signin::aad_login
