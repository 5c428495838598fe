#pragma once

#include "rdp/desktop_size.h"

#include <chrono>
#include <mutex>
#include <optional>

namespace rdp {

// When a session sends its display-control channel the monitor layout its view wants.
//
// A server applies a layout by reactivating the session at the new size (deactivation, a new
// demand-active exchange and the finalization), or, over the graphics pipeline, by resetting its
// graphics; either way the session's desktop changes. xrdp ends the session when a layout arrives
// while it is still applying the one before. So one layout is in flight at a time: from its
// sending until the server's change is complete (the connection is active again), or until the
// server has let `ANSWER_LIMIT` pass without beginning one, as a server does that ignores a
// layout. The next one goes out `SETTLE_DELAY` after the change at the soonest, and only when the
// wanted size differs from the server's desktop and from the layout last answered, so that a
// server that gives another size than asked is not asked again and again. The latest wish is
// always the one sent.
//
// Measured against xrdp 0.9.24 (Xorg sessions, on a machine under heavy load): a layout's
// reactivation begins 10-60 ms after it is sent and ends about 1.05 s later, together with the
// server's repaint at the new size. The first layout of a session, sent as its channel connects,
// ends within 100 ms, but the server's repaint follows 370-440 ms after that; a layout sent 340 ms
// after that end ended the session. Hence the delay: more than twice the longest gap measured. The
// limit is a hundred times the longest wait for a reactivation to begin.
//
// Shared by the session thread and the channel threads.
class LayoutPacer {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration SETTLE_DELAY = std::chrono::seconds(1);
    static constexpr Clock::duration ANSWER_LIMIT = std::chrono::seconds(5);

    explicit LayoutPacer(DesktopSize wanted) : wanted_(wanted) {}

    // The desktop size the view wants now (as asked: not clamped).
    void want(DesktopSize size);
    DesktopSize wanted() const;

    // A display-control channel has connected: nothing sent on an earlier one is in flight.
    void channel_connected();
    // The server is changing the session's desktop (a reactivation began, or the desktop was resized).
    void server_changing();
    // The session's connection is active at `now`: a change of the server's is complete.
    void connection_active(Clock::time_point now);

    // The layout to send at `now` to a server whose desktop is `server`, if one is due; it is in
    // flight from then on.
    std::optional<DesktopSize> take_due(DesktopSize server, Clock::time_point now);
    // The moment after `now` at which `take_due` may have a layout although nothing else happens
    // (a delay or a limit runs out); none when only an event can bring one.
    std::optional<Clock::time_point> next_deadline(Clock::time_point now) const;

private:
    struct Sent {
        DesktopSize size;
        Clock::time_point at;
    };

    mutable std::mutex mutex_;
    DesktopSize wanted_;
    std::optional<Sent> in_flight_;
    // The last layout no longer in flight (applied, given another size, or ignored).
    std::optional<DesktopSize> answered_;
    bool changing_ = false;
    std::optional<Clock::time_point> changed_at_;
};

}  // namespace rdp
