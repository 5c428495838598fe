#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "security/tofu.h"
#include "window/main_window.h"

namespace app {

// Carries certificate questions from protocol threads to the trust dialog and the answers back.
// Questions are asked one at a time; each answer reaches only the question it was shown for (by its
// request id, which the pin store makes unique), and a question's time-out or hide step never
// touches a later one.
class CertPromptBridge {
public:
    static constexpr std::chrono::seconds ANSWER_TIMEOUT{120};

    CertPromptBridge(MainWindow &window, std::chrono::milliseconds timeout = ANSWER_TIMEOUT);

    // Protocol thread: shows the question and waits for the answer; Decline on time-out, when the
    // UI cannot take the question, or once closed.
    security::tofu::TrustChoice ask(const security::tofu::CertPrompt &prompt);

    // UI thread: the dialog's answer (1 trust always, 2 this session, anything else decline).
    void answer(int response);

    // Declines a pending question at once and every later one (the UI is going away).
    void close();

    // Lets a waiting question see that its CertQuestionScope's flag was set.
    void wake();

private:
    struct Pending {
        uint64_t id = 0;
        std::optional<security::tofu::TrustChoice> choice;
    };

    void show(MainWindow &window, uint64_t id, const security::tofu::CertPrompt &prompt);
    void hide(MainWindow &window, uint64_t id);

    WeakWindow window_;
    const std::chrono::milliseconds timeout_;
    std::mutex one_question_at_a_time_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<Pending> pending_;
    bool closed_ = false;
    uint64_t shown_id_ = 0;  // UI thread only: the question the dialog shows, 0 for none
};

// While it lives, the certificate questions asked on its thread are declined once `cancel` is
// set (their connection was abandoned): at once before they are shown, and on screen as soon as
// the bridge is woken after the flag was set.
class CertQuestionScope {
public:
    explicit CertQuestionScope(std::shared_ptr<const std::atomic<bool>> cancel);
    ~CertQuestionScope();
    CertQuestionScope(const CertQuestionScope &) = delete;
    CertQuestionScope &operator=(const CertQuestionScope &) = delete;

private:
    std::shared_ptr<const std::atomic<bool>> outer_;
};

// "host:port", with an IPv6 address in brackets.
QString cert_prompt_host_text(const std::string &host, uint16_t port);

}  // namespace app
