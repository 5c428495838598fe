/*
 * Runs one VNC session against a local port, from starting its worker to its end or a time limit,
 * with some key, pointer and resize input queued on the way. The session reports its end through a
 * notice callback, which stores the error under a mutex and wakes the blocked caller. The waiter
 * is declared before the session, so it is destroyed after it.
 */
#include "tab_connect.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "connect_script.h"
#include "vnc/messages.h"
#include "vnc/session.h"

namespace connect_fuzz {
namespace {

class EndWaiter {
public:
    vnc::NoticeCallback callback() {
        // Captures a bare `this`, so the waiter must outlive the last call. Notices other than
        // Ended are dropped.
        return [this](const vnc::VncNotice &notice) {
            const auto *ended = std::get_if<vnc::notice::Ended>(&notice);
            if (!ended) return;
            std::lock_guard lock(mutex_);
            error_ = ended->error;
            ended_ = true;
            changed_.notify_all();
        };
    }
    bool wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        // The predicate catches an end that came before the wait began, and ignores spurious
        // wake-ups.
        return changed_.wait_for(lock, limit, [this] { return ended_; });
    }
    std::optional<std::string> error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::optional<std::string> error_;
};

}  // namespace

std::optional<Ending> connect_as_a_tab(uint8_t options, uint16_t port, std::chrono::seconds limit) {
    vnc::VncConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.standard = options & option::STANDARD;
    config.username = options & option::USERNAME ? "user" : "";
    config.clipboard = options & option::CLIPBOARD;
    // Two bits give 0 to 3; the remainder folds 3 back to 0, so no option byte yields a depth
    // outside 0 to 2.
    config.depth = vnc::Depth((options >> option::DEPTH_SHIFT & 3) % 3);
    const bool trusted = options & option::TRUST;
    EndWaiter waiter;
    const auto started = std::chrono::steady_clock::now();
    auto session = vnc::VncSession::spawn(
        config, options & option::PASSWORD ? "secret-pw" : "",
        [trusted](const vnc::CertIdentity &) { return trusted; }, waiter.callback());
    if (!session) {
        std::fprintf(stderr, "the worker did not start: %s\n", session.error().c_str());
        std::abort();
    }
    (*session)->send_input(vnc::encode_key_event(0x61, true));
    (*session)->send_input(vnc::encode_pointer_event(1, 3, 4));
    (*session)->send_desktop_size(64, 48);
    (*session)->send_input(vnc::encode_key_event(0x61, false));
    const bool ended = waiter.wait(limit);
    // Taken before close(), so the time spent closing does not count.
    const auto took = std::chrono::steady_clock::now() - started;
    (*session)->close();
    if (!ended) return std::nullopt;
    return Ending{waiter.error(), took};
}

}  // namespace connect_fuzz
