#pragma once

// The certificate questions the sessions of a test process asked. The pin store keeps the first
// prompt handler of a process, so every suite of the process installs this one: it records each
// question, waits the answer delay, then gives the answer.
#include "security/tofu.h"

#include <atomic>
#include <mutex>
#include <vector>

struct CertificatePrompts {
    std::mutex mutex;
    std::vector<security::tofu::CertPrompt> prompts;
    security::tofu::TrustChoice answer = security::tofu::TrustChoice::AcceptForSession;
    std::atomic<int> answer_delay_ms{0};

    // No question asked yet, answered at once for the session.
    void reset();
};

// The process's record, with its handler installed.
CertificatePrompts &certificate_prompts();
