/*
 * Decides when a wanted desktop size may go to the server as a monitor layout. Wishes, paints and
 * the start and end of the server's changes only update the state here; take_due weighs that state
 * and hands out a layout when nothing holds it back, and next_deadline says when to ask again if
 * no event comes first. A layout handed out stays in flight until the server's change completes,
 * the answer limit passes or a new channel connects. One mutex guards all the state, as the calls
 * come from several threads.
 */
#include "rdp/layout_pacer.h"

#include <algorithm>

namespace rdp {

// Only stored, so a newer wish replaces one not yet sent: sizes A, B and C wanted during one
// change lead to a single layout, C.
void LayoutPacer::want(DesktopSize size) {
    std::lock_guard lock(mutex_);
    wanted_ = size;
}

DesktopSize LayoutPacer::wanted() const {
    std::lock_guard lock(mutex_);
    return wanted_;
}

void LayoutPacer::channel_connected() {
    std::lock_guard lock(mutex_);
    // With answered_ cleared too, a size already tried on the earlier channel may be sent again.
    // sent_at_ stays, so the send spacing still holds across channels.
    in_flight_.reset();
    answered_.reset();
}

void LayoutPacer::server_changing() {
    std::lock_guard lock(mutex_);
    changing_ = true;
    // Paints from before the change say nothing about the repaint after it.
    painted_at_.reset();
}

void LayoutPacer::connection_active(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Without a change under way this must do nothing: it would otherwise count a layout still in
    // flight as answered and restart the wait for the repaint.
    if (!changing_) return;
    changing_ = false;
    changed_at_ = now;
    // A change of the server's own makes the last answer stale: the wish is sent again.
    answered_ = in_flight_;
    in_flight_.reset();
}

void LayoutPacer::server_painted(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    painted_at_ = now;
}

// Takes no lock itself: its callers hold mutex_, which is not recursive.
LayoutPacer::Clock::time_point LayoutPacer::repaint_end() const {
    // The limit counts from the change, not from the last paint. With the change complete at 0 ms,
    // a paint at 100 ms gives 400 ms and another at 350 ms gives 650 ms, but one at 1900 ms gives
    // 2000 ms, not 2200. Later paints therefore never hold a layout back again until the next
    // change.
    const Clock::time_point limit = *changed_at_ + REPAINT_LIMIT;
    if (!painted_at_) return limit;
    // A paint that came with the end of the change may still be of the size before.
    return std::min(std::max(*painted_at_, *changed_at_) + REPAINT_TIME, limit);
}

std::optional<DesktopSize> LayoutPacer::take_due(DesktopSize server, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Comes before the answer limit, which bounds only the wait for a change to begin; one that
    // has begun may take longer.
    if (changing_) return std::nullopt;
    if (in_flight_) {
        if (now - *sent_at_ < ANSWER_LIMIT) return std::nullopt;
        // An ignored layout counts as answered, so the same size is not sent again at once;
        // another size still can be.
        answered_ = in_flight_;
        in_flight_.reset();
    }
    if (changed_at_ && now < repaint_end()) return std::nullopt;
    if (sent_at_ && now - *sent_at_ < SEND_SPACING) return std::nullopt;
    // The wish is compared in the form in which it would be sent, so wishes that come to the same
    // layout count as one.
    const DesktopSize layout = monitor_layout_size(wanted_);
    if (layout == server || layout == answered_) return std::nullopt;
    // in_flight_ and sent_at_ are set together, which is why sent_at_ can be read unchecked
    // wherever in_flight_ is set.
    in_flight_ = layout;
    sent_at_ = now;
    return layout;
}

// Mirrors the waits of take_due and must change along with them, or a due layout could go
// unnoticed until some other event.
std::optional<LayoutPacer::Clock::time_point> LayoutPacer::next_deadline(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    if (changing_) return std::nullopt;
    std::optional<Clock::time_point> deadline;
    if (in_flight_)
        deadline = *sent_at_ + ANSWER_LIMIT;
    else if (sent_at_)
        deadline = *sent_at_ + SEND_SPACING;
    // Both waits must be over, so the later one counts: sent at 0 ms with the repaint ending at
    // 450 ms gives 450 ms, not 200.
    if (!in_flight_ && changed_at_) deadline = std::max(deadline.value_or(now), repaint_end());
    // A moment already past is no deadline: take_due no longer waits for it, and returning it
    // would have the caller wake again and again.
    if (deadline && *deadline > now) return deadline;
    return std::nullopt;
}

}  // namespace rdp
