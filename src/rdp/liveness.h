#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace rdp {

// Whether the server of a running session is still there, from what the session sent it and
// when it last heard from it:
// - a server that sends heartbeats is gone once it has been silent for longer than they allow;
// - otherwise, once something the session sent (the user's input, a resize) has gone unanswered
//   for `ask_after`, the server is asked to answer (for RDP, a refresh of a small part of the
//   screen, which it answers with pixels), again every `ask_after`; it is gone once that has
//   stayed unanswered for `give_up_after`;
// - a server that neither sends heartbeats nor can be asked is never judged by its silence.
class LivenessCheck {
public:
    using Clock = std::chrono::steady_clock;
    struct Bounds {
        Clock::duration ask_after;
        Clock::duration give_up_after;
    };
    enum class Verdict : uint8_t { Alive, Ask, Gone };

    explicit LivenessCheck(Bounds bounds) : bounds_(bounds) {}

    // The session sent the server something it answers.
    void sent(Clock::time_point now, Clock::time_point last_heard);
    // Ask: ask the server now. `can_ask`: whether this server can be asked at all.
    Verdict check(Clock::time_point now, Clock::time_point last_heard,
                  std::optional<Clock::duration> heartbeat_limit, bool can_ask);
    // When `check` may next say something else, from what it was told last; none while nothing is
    // pending (the server's next word is awaited for as long as it takes).
    std::optional<Clock::time_point> next_check(Clock::time_point last_heard,
                                                std::optional<Clock::duration> heartbeat_limit,
                                                bool can_ask) const;

private:
    bool answered(Clock::time_point last_heard) const {
        return !unanswered_since_ || last_heard > *unanswered_since_;
    }

    Bounds bounds_;
    std::optional<Clock::time_point> unanswered_since_;
    std::optional<Clock::time_point> asked_at_;
};

}  // namespace rdp
