#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "security/tofu.h"

namespace security::tofu {

// The answer channel between a protocol thread that asks a certificate question and the UI
// thread that answers it. Each answer is tied to its question's request_id: an answer that
// arrives after its question timed out, or names another question, changes nothing.
class PromptExchange {
public:
    // Hands the question to `show` (false: it could not reach the UI) and waits up to `timeout`
    // for answer(prompt.request_id, ...). No answer in time declines.
    TrustChoice ask(const CertPrompt &prompt, const std::function<bool(const CertPrompt &)> &show,
                    std::chrono::milliseconds timeout);

    // Delivers the answer; false when no question with that id is waiting.
    bool answer(uint64_t request_id, TrustChoice choice);

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    std::map<uint64_t, std::optional<TrustChoice>> waiting_;
};

}  // namespace security::tofu
