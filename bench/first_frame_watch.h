#pragma once

// Watches an X display for the first window a starting client shows and for the moment that
// window is first drawn, the same way for every client: the window is the first top-level window
// of at least MIN_WIDTH x MIN_HEIGHT that is mapped (no pop-ups, no tool tips), and it is drawn
// once its picture holds more than one colour (the X server's own fill of a new window, or what
// was behind it, is one colour). XDamage tells when to look.
#include <chrono>
#include <optional>
#include <string>

#include "peers/process.h"

namespace startup_bench {

using Clock = std::chrono::steady_clock;

inline constexpr int MIN_WIDTH = 300, MIN_HEIGHT = 200;

struct FirstFrame {
    unsigned long window = 0;
    Clock::time_point mapped, drawn;
};

class FirstFrameWatch {
public:
    // Opens `display` and starts following it: create the watch before the client starts.
    explicit FirstFrameWatch(const std::string &display);
    ~FirstFrameWatch();
    FirstFrameWatch(const FirstFrameWatch &) = delete;
    FirstFrameWatch &operator=(const FirstFrameWatch &) = delete;

    // Waits until `limit` for the client's window to be mapped and drawn; none when the client
    // ended or the time ran out first.
    std::optional<FirstFrame> wait_for_first_frame(peers::Process &client, Clock::time_point limit);
    // After the first frame: follows the window's drawing until it stays unchanged for `quiet`
    // (or until `limit`) and returns when it last changed.
    Clock::time_point wait_until_still(Clock::duration quiet, Clock::time_point limit);

private:
    bool drawn_in_more_than_one_colour() const;
    // Handles the events that arrived, waiting for one until `until` when none is there.
    void handle_events(Clock::time_point until);

    void *x_;  // Display *
    int damage_event_ = 0;
    unsigned long window_ = 0, damage_ = 0;
    std::optional<Clock::time_point> mapped_, last_damage_;
    bool damaged_ = false;
};

}  // namespace startup_bench
