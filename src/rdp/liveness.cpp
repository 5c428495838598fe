/*
 * Judges from a server's silence whether it is still there. Sending starts a wait unless one is
 * already running, and hearing from the server later than that start ends it. Each check turns the
 * length of the wait into a verdict, while next_check gives the time of the next check worth
 * making. With a heartbeat limit, only the time since the server was last heard counts. The times
 * are passed in by the caller, and nothing here is locked.
 */
#include "rdp/liveness.h"

#include <algorithm>

namespace rdp {

void LivenessCheck::sent(Clock::time_point now, Clock::time_point last_heard) {
    // The wait runs from the oldest unanswered sending. Restarting it here would let a user who
    // keeps typing put off the verdict for as long as the typing goes on.
    if (!answered(last_heard)) return;
    unanswered_since_ = now;
    asked_at_.reset();
}

LivenessCheck::Verdict LivenessCheck::check(Clock::time_point now, Clock::time_point last_heard,
                                            std::optional<Clock::duration> heartbeat_limit, bool can_ask) {
    // The heartbeats say how long the server may be silent, input or none.
    if (heartbeat_limit) return now - last_heard > *heartbeat_limit ? Verdict::Gone : Verdict::Alive;
    // Also true when nothing has been sent, so past this point unanswered_since_ is set and can be
    // read.
    if (answered(last_heard)) {
        unanswered_since_.reset();
        asked_at_.reset();
        return Verdict::Alive;
    }
    // The wait is kept, so it counts in full if the server can be asked later.
    if (!can_ask) return Verdict::Alive;
    const Clock::duration waited = now - *unanswered_since_;
    // Tested before asking again, so the end of the wait wins over another question. With
    // ask_after 5 s and give_up_after 15 s, a silent server is asked at 5 s and 10 s and is gone
    // at 15 s. Gone requires an earlier Ask, however long the wait.
    if (asked_at_ && waited >= bounds_.give_up_after) return Verdict::Gone;
    if (waited < bounds_.ask_after || (asked_at_ && now - *asked_at_ < bounds_.ask_after))
        return Verdict::Alive;
    // Only the time of the question moves; the wait still counts from unanswered_since_, so asking
    // does not put off giving up.
    asked_at_ = now;
    return Verdict::Ask;
}

std::optional<LivenessCheck::Clock::time_point> LivenessCheck::next_check(
    Clock::time_point last_heard, std::optional<Clock::duration> heartbeat_limit, bool can_ask) const {
    // `check` counts the server gone only once its silence is longer than the limit.
    if (heartbeat_limit) return last_heard + *heartbeat_limit + std::chrono::milliseconds(1);
    // The caller must pass the same limit and can_ask as to check, or the time would belong to
    // another rule.
    if (answered(last_heard) || !can_ask) return std::nullopt;
    if (!asked_at_) return *unanswered_since_ + bounds_.ask_after;
    // The earlier of the next question and giving up: with 5 s and 12 s, after the question at 10
    // s this gives 12 s, not 15.
    return std::min(*asked_at_ + bounds_.ask_after, *unanswered_since_ + bounds_.give_up_after);
}

}  // namespace rdp
