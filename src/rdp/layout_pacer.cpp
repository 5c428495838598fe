#include "rdp/layout_pacer.h"

namespace rdp {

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
    in_flight_.reset();
    answered_.reset();
}

void LayoutPacer::server_changing() {
    std::lock_guard lock(mutex_);
    changing_ = true;
}

void LayoutPacer::connection_active(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!changing_) return;
    changing_ = false;
    changed_at_ = now;
    // A change of the server's own makes the last answer stale: the wish is sent again.
    answered_ = in_flight_ ? std::optional(in_flight_->size) : std::nullopt;
    in_flight_.reset();
}

std::optional<DesktopSize> LayoutPacer::take_due(DesktopSize server, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (changing_) return std::nullopt;
    if (in_flight_) {
        if (now - in_flight_->at < ANSWER_LIMIT) return std::nullopt;
        answered_ = in_flight_->size;
        in_flight_.reset();
    }
    if (changed_at_ && now - *changed_at_ < SETTLE_DELAY) return std::nullopt;
    const DesktopSize layout = monitor_layout_size(wanted_);
    if (layout == server || layout == answered_) return std::nullopt;
    in_flight_ = Sent{layout, now};
    return layout;
}

std::optional<LayoutPacer::Clock::time_point> LayoutPacer::next_deadline(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    if (changing_) return std::nullopt;
    std::optional<Clock::time_point> deadline;
    if (in_flight_)
        deadline = in_flight_->at + ANSWER_LIMIT;
    else if (changed_at_)
        deadline = *changed_at_ + SETTLE_DELAY;
    if (deadline && *deadline > now) return deadline;
    return std::nullopt;
}

}  // namespace rdp
