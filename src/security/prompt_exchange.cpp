/*
 * Blocks the asking thread until another thread fills the slot kept for its request id, or the
 * time runs out.
 */
#include "security/prompt_exchange.h"

namespace security::tofu {

TrustChoice PromptExchange::ask(const CertPrompt &prompt, const std::function<bool(const CertPrompt &)> &show,
                                std::chrono::milliseconds timeout) {
    const uint64_t id = prompt.request_id;
    {
        std::lock_guard lock(mutex_);
        // Made before show runs, and the lock released, so an answer given from inside show is
        // kept.
        waiting_[id].reset();
    }
    bool shown = show && show(prompt);
    std::unique_lock lock(mutex_);
    if (shown) answered_.wait_for(lock, timeout, [&] { return waiting_[id].has_value(); });
    std::optional<TrustChoice> choice = waiting_[id];
    waiting_.erase(id);
    return choice.value_or(TrustChoice::Decline);
}

bool PromptExchange::answer(uint64_t request_id, TrustChoice choice) {
    std::lock_guard lock(mutex_);
    auto found = waiting_.find(request_id);
    // The first answer stands; a second is refused.
    if (found == waiting_.end() || found->second) return false;
    found->second = choice;
    answered_.notify_all();
    return true;
}

}  // namespace security::tofu
