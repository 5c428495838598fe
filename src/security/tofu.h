#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Certificate pinning on first use: the pin store "known_hosts.db" and the trust decision.
namespace security::tofu {

struct CertPrompt {
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;
    std::string subject;
    std::string issuer;
    bool changed = false;
    bool issuer_matches_previous = false;
};

enum class TrustChoice { Decline = 0, AcceptForSession = 1, TrustAlways = 2 };

using PromptHandler = std::function<TrustChoice(const CertPrompt &)>;

// Decisions of verify_or_pin, in FreeRDP's convention for its certificate callback.
inline constexpr int DECISION_REJECT = 0;
inline constexpr int DECISION_TRUSTED = 1;
inline constexpr int DECISION_SESSION_ONLY = 2;

// Runs on protocol threads; may block for the user's answer (up to the prompt handler's limit).
int verify_or_pin(const std::string &host, uint16_t port, const std::string &fingerprint,
                  const std::string &subject, const std::string &issuer);

void set_last_rejection_for_host(const std::string &host, uint16_t port, std::string text);
std::optional<std::string> take_last_rejection_for_host(const std::string &host, uint16_t port);

// Only the first handler offered is kept.
void set_prompt_handler(PromptHandler handler);

}  // namespace security::tofu
