/*
 * Lets a protocol thread block until the user has judged a certificate. ask records the pending
 * question, posts show to the UI thread and sleeps on a condition variable; answer, close and wake
 * notify it, and without a choice the result is Decline. mutex_ guards pending_ and closed_, while
 * shown_id_ is touched on the UI thread only. The startup functions keep one bridge for the
 * process, so closing and waking do nothing until wire_cert_bridge has run.
 */
#include "app/trust/cert_bridge.h"

#include <memory>
#include <utility>

#include "app/startup/startup.h"
#include "common/peer_text.h"

namespace app {
namespace {

using security::tofu::TrustChoice;

constexpr const char *NOT_PROVIDED = "(not provided)";

QString shown_or_not_provided(const std::string &peer_value) {
    // Tested after peer_text, so a value that it leaves empty also gets the placeholder.
    const std::string text = common::peer_text(peer_value);
    return QString::fromStdString(text.empty() ? NOT_PROVIDED : text);
}

TrustChoice choice_for(int response) {
    switch (response) {
        case 1:
            return TrustChoice::TrustAlways;
        case 2:
            return TrustChoice::AcceptForSession;
        default:
            return TrustChoice::Decline;
    }
}

std::unique_ptr<CertPromptBridge> PROCESS_BRIDGE;

// Kept per thread, so abandoning one connection does not decline the questions of another.
thread_local std::shared_ptr<const std::atomic<bool>> QUESTION_CANCEL;

bool question_cancelled() { return QUESTION_CANCEL && QUESTION_CANCEL->load(); }

}  // namespace

// Keeps the flag of an enclosing scope, which the destructor puts back, so scopes may nest.
CertQuestionScope::CertQuestionScope(std::shared_ptr<const std::atomic<bool>> cancel)
    : outer_(std::exchange(QUESTION_CANCEL, std::move(cancel))) {}

CertQuestionScope::~CertQuestionScope() { QUESTION_CANCEL = std::move(outer_); }

QString cert_prompt_host_text(const std::string &host, uint16_t port) {
    // "::1" with port 3389 becomes "[::1]:3389"; a host already in brackets is left alone.
    const bool ipv6 = host.find(':') != std::string::npos && !host.starts_with('[');
    return QString::fromStdString(ipv6 ? "[" + host + "]" : host) + ":" + QString::number(port);
}

CertPromptBridge::CertPromptBridge(MainWindow &window, std::chrono::milliseconds timeout)
    : window_(as_weak(window)), timeout_(timeout) {}

TrustChoice CertPromptBridge::ask(const security::tofu::CertPrompt &prompt) {
    // Held until the answer is in, so other askers queue here and their time-out starts only at
    // their turn.
    std::lock_guard serial(one_question_at_a_time_);
    const uint64_t id = prompt.request_id;
    {
        std::lock_guard lock(mutex_);
        // Looked at after the queue, since the bridge may have closed or the connection been
        // abandoned meanwhile.
        if (closed_ || question_cancelled()) return TrustChoice::Decline;
        pending_ = Pending{id, std::nullopt};
    }
    auto drop_pending = [&] {
        std::lock_guard lock(mutex_);
        pending_.reset();
    };
    // The question is recorded before this post so that a quick answer finds it. The prompt is
    // copied because ask may return before show runs.
    if (!post_to_ui(window_, [this, id, prompt](MainWindow &window) { show(window, id, prompt); })) {
        drop_pending();
        return TrustChoice::Decline;
    }
    std::optional<TrustChoice> choice;
    {
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, timeout_,
                           [&] { return closed_ || question_cancelled() || (pending_ && pending_->choice); });
        // A choice made just as the time ran out or the bridge closed still counts.
        if (pending_) choice = pending_->choice;
        pending_.reset();
    }
    if (choice) return *choice;
    post_to_ui(window_, [this, id](MainWindow &window) { hide(window, id); });
    return TrustChoice::Decline;
}

void CertPromptBridge::show(MainWindow &window, uint64_t id, const security::tofu::CertPrompt &prompt) {
    shown_id_ = id;
    window.set_cert_prompt_host(cert_prompt_host_text(prompt.host, prompt.port));
    window.set_cert_prompt_fingerprint(QString::fromStdString(common::peer_text(prompt.fingerprint)));
    window.set_cert_prompt_subject(shown_or_not_provided(prompt.subject));
    window.set_cert_prompt_issuer(shown_or_not_provided(prompt.issuer));
    window.set_cert_prompt_changed(prompt.changed);
    window.set_cert_prompt_issuer_matches_previous(prompt.proven_renewal);
    window.set_cert_prompt_trust_always(prompt.proven_renewal);
    window.set_cert_prompt_seconds_left(120);
    window.set_cert_prompt_visible(true);
}

void CertPromptBridge::hide(MainWindow &window, uint64_t id) {
    // A late hide for question 5 must not take down question 6, already on screen.
    if (shown_id_ != id) return;
    shown_id_ = 0;
    window.set_cert_prompt_visible(false);
}

void CertPromptBridge::answer(int response) {
    const uint64_t answered_id = shown_id_;
    shown_id_ = 0;
    {
        std::lock_guard lock(mutex_);
        // Drops an answer whose question has timed out or been replaced, and a second answer to
        // the same one.
        if (!pending_ || pending_->id != answered_id || pending_->choice) return;
        pending_->choice = choice_for(response);
    }
    answered_.notify_all();
}

void CertPromptBridge::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    answered_.notify_all();
}

void CertPromptBridge::wake() {
    // Taking the lock orders the flag before a waiter's next look at it.
    { std::lock_guard lock(mutex_); }
    answered_.notify_all();
}

namespace startup {

// The pin store keeps the first handler for the process, so the handler finds the bridge of the
// latest window at each question instead of holding on to the first one.
void wire_cert_bridge(MainWindow &window) {
    PROCESS_BRIDGE = std::make_unique<CertPromptBridge>(window);
    security::tofu::set_prompt_handler([](const security::tofu::CertPrompt &prompt) {
        return PROCESS_BRIDGE ? PROCESS_BRIDGE->ask(prompt) : TrustChoice::Decline;
    });
    window.on_cert_prompt_response(
        [bridge = PROCESS_BRIDGE.get()](int response) { bridge->answer(response); });
}

// Must come before protocol threads are joined: one waiting in ask would otherwise hold up the
// join until its time-out.
void close_cert_bridge() {
    if (PROCESS_BRIDGE) PROCESS_BRIDGE->close();
}

// Set the scope's flag first, then call this; a waiter that finds its flag unset goes back to
// sleep.
void wake_cert_questions() {
    if (PROCESS_BRIDGE) PROCESS_BRIDGE->wake();
}

}  // namespace startup
}  // namespace app
