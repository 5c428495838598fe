#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "security/cert_chain.h"

namespace SQLite {
class Database;
}

// Certificate pinning on first use: the pin store "known_hosts.db" and the trust decision.
namespace security::tofu {

struct CertPrompt {
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;
    std::string subject;
    std::string issuer;
    bool changed = false;
    // `changed`, and a renewal proven by OpenSSL: the presented certificate names the pinned one's
    // issuer, became valid no earlier than it, and OpenSSL verifies its chain for the host, now, as
    // a server's, under the certificate that signed the pinned one (or that authority's renewed
    // certificate of the same name and key, sent along) or under the system's store.
    bool proven_renewal = false;
    // Unique per question in this process; lets a prompt bridge tie an answer to its question.
    uint64_t request_id = 0;
};

enum class TrustChoice { Decline = 0, AcceptForSession = 1, TrustAlways = 2 };

using PromptHandler = std::function<TrustChoice(const CertPrompt &)>;

// A server certificate as the trust decision sees it.
struct PresentedCert {
    std::string fingerprint;  // in the caller's text form, compared exactly with the pinned one
    std::string subject;
    std::string issuer;
    // What the server sent, its own certificate first; without it no renewal can be proven.
    CertChain chain;
};

// Decisions of verify_or_pin, in FreeRDP's convention for its certificate callback.
inline constexpr int DECISION_REJECT = 0;
inline constexpr int DECISION_TRUSTED = 1;
inline constexpr int DECISION_SESSION_ONLY = 2;

inline constexpr const char *PIN_STORE_FILE_NAME = "known_hosts.db";
inline constexpr const char *STORE_UNAVAILABLE_TEXT =
    "The certificate store is unavailable, so the server's identity could not be verified.";

// Runs on protocol threads; may block for the user's answer (up to the prompt handler's limit).
int verify_or_pin(const std::string &host, uint16_t port, const PresentedCert &cert);

void set_last_rejection_for_host(const std::string &host, uint16_t port, std::string text);
std::optional<std::string> take_last_rejection_for_host(const std::string &host, uint16_t port);

// Only the first handler offered is kept.
void set_prompt_handler(PromptHandler handler);

// One pin store file. verify_or_pin uses the process's store in the per-user data directory,
// opened at its first call; tests and tools open their own.
class PinStore {
public:
    // Checks the file (a damaged one is moved aside), opens it and creates the table; nothing
    // when the store is unavailable.
    static std::unique_ptr<PinStore> open(const std::filesystem::path &file);
    ~PinStore();

    // The trust decision; the store stays locked across the question, so questions are asked
    // one at a time and each sees the pins earlier answers made. A refusal leaves its text for
    // take_last_rejection_for_host.
    // A trusted certificate is pinned with the certificate that signed it: for a proven renewal
    // the one it was proven under, else the one its chain shows, if any.
    int verify(const std::string &host, uint16_t port, const PresentedCert &cert,
               const PromptHandler &prompt);

private:
    explicit PinStore(std::unique_ptr<SQLite::Database> connection);
    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> connection_;
};

}  // namespace security::tofu
