/*
 * Answers certificate questions from one static record, which the handler fills and reset()
 * empties under the same mutex.
 */
#include "certificate_prompts.h"

#include <chrono>
#include <thread>

void CertificatePrompts::reset() {
    std::lock_guard lock(mutex);
    prompts.clear();
    answer = security::tofu::TrustChoice::AcceptForSession;
    answer_delay_ms = 0;
}

CertificatePrompts &certificate_prompts() {
    static CertificatePrompts RECORD;
    static std::once_flag ONCE;
    std::call_once(ONCE, [] {
        security::tofu::set_prompt_handler([](const security::tofu::CertPrompt &prompt) {
            // The wait comes before the lock, so a delayed answer does not block reset()
            // meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(RECORD.answer_delay_ms.load()));
            std::lock_guard lock(RECORD.mutex);
            RECORD.prompts.push_back(prompt);
            return RECORD.answer;
        });
    });
    return RECORD;
}
