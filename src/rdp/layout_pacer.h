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
// while it is still applying the one before, or while it is still painting (its X server has by
// then let go of the picture xrdp was about to read). So one layout is in flight at a time: from
// its sending until the server's change is complete (the connection is active again), or until
// the server has let `ANSWER_LIMIT` pass without beginning one, as a server does that ignores a
// layout. The session's start counts as a change. The next goes out once the server has painted
// since its change and then let `REPAINT_TIME` pass without painting (or `REPAINT_LIMIT` after the
// change, for a server that paints nothing, or never stops), no sooner than `SEND_SPACING` after
// the one before, as FreeRDP's own client paces its layouts, and only when the wanted size differs
// from the server's desktop and from the layout last answered, so that a server that gives another
// size than asked is not asked again and again. The latest wish is always the one sent: while the
// view is being resized, the desktop follows it.
//
// Measured against xrdp 0.9.24 (Xorg sessions, load average 30-40 on 8 cores), over 500 layouts:
// a layout's reactivation begins 1-330 ms after it is sent (3 ms typically) and is complete
// 20-190 ms later (50 ms typically); the server paints within 200 ms after that (20 ms
// typically). The first layout of a session, sent as its channel connects, can be complete before
// the server paints at all: its repaint came 370-440 ms later, and a layout sent before it ended
// the session. On two busy cores a paint alone was not enough: a session resized from the moment
// it connected, each layout sent as soon as the server had painted, ended with xrdp unable to
// read a picture its X server had drawn at a size already left ("Can't attach to shared
// memory"); its first paint after a change can still be of the size before. On a loaded machine
// the same ended a session at its first layout, sent 0.49 s after it connected, as the session's
// X server drew its first pictures. Hence the wait for the server's paints to stop, half as long
// again as the longest wait for the paint measured. The answer limit is fifteen times the longest
// wait for a reactivation to begin.
//
// Shared by the session thread and the channel threads.
class LayoutPacer {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration SEND_SPACING = std::chrono::milliseconds(200);
    static constexpr Clock::duration REPAINT_TIME = std::chrono::milliseconds(300);
    static constexpr Clock::duration REPAINT_LIMIT = std::chrono::seconds(2);
    static constexpr Clock::duration ANSWER_LIMIT = std::chrono::seconds(5);

    explicit LayoutPacer(DesktopSize wanted) : wanted_(wanted) {}

    // The desktop size the view wants now (as asked: not clamped).
    void want(DesktopSize size);
    DesktopSize wanted() const;

    // A display-control channel has connected: nothing sent on an earlier one is in flight.
    void channel_connected();
    // The server is changing the session's desktop (its reactivation, or a desktop resize).
    void server_changing();
    // The session's connection is active at `now`: a change of the server's, or the session's
    // start, is complete.
    void connection_active(Clock::time_point now);
    // The server has painted the session's desktop at `now`.
    void server_painted(Clock::time_point now = Clock::now());

    // The layout to send at `now` to a server whose desktop is `server`, if one is due; it is in
    // flight from then on.
    std::optional<DesktopSize> take_due(DesktopSize server, Clock::time_point now);
    // The moment after `now` at which `take_due` may have a layout although nothing else happens
    // (a delay or a limit runs out); none when only an event can bring one.
    std::optional<Clock::time_point> next_deadline(Clock::time_point now) const;

private:
    mutable std::mutex mutex_;
    DesktopSize wanted_;
    std::optional<DesktopSize> in_flight_;
    // The last layout no longer in flight (applied, given another size, or ignored).
    std::optional<DesktopSize> answered_;
    // The session starts as a change of the server's.
    bool changing_ = true;
    // When the server's last change was complete, and when it last painted since it changed.
    std::optional<Clock::time_point> changed_at_;
    std::optional<Clock::time_point> painted_at_;
    // When the last layout went out.
    std::optional<Clock::time_point> sent_at_;

    // The soonest the next layout may follow the server's last change; `changed_at_` is set.
    Clock::time_point repaint_end() const;
};

}  // namespace rdp
