/*
 * Puts moving pictures on an X display and measures what a client spends repainting them. The
 * cycler recolours the root window from its own thread until it is destroyed, while the clock is a
 * separate xclock process owned by the caller. The measurement samples running totals before and
 * after a timed window and turns the differences into rates, so the pictures must outlive it.
 */
#include "repaint_probe.h"

#include <array>
#include <chrono>
#include <map>
#include <stdexcept>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that clash with C++ headers.
#include <X11/Xlib.h>

namespace repaint {
namespace {

using namespace frame_rate;

Display *display_of(void *x) { return static_cast<Display *>(x); }

}  // namespace

BackgroundCycler::BackgroundCycler(const std::string &display, int per_second)
    : x_(XOpenDisplay(display.c_str())) {
    if (!x_) throw std::runtime_error("cannot open display " + display);
    thread_ = std::thread([this, per_second] { run(per_second); });
}

BackgroundCycler::~BackgroundCycler() {
    stop_ = true;
    // Joined before the display closes, as the thread still draws through it; this can wait about
    // one interval.
    thread_.join();
    XCloseDisplay(display_of(x_));
}

void BackgroundCycler::run(int per_second) {
    constexpr std::array<unsigned long, 4> COLOURS = {0x336699, 0x993322, 0x2ca02c, 0x9467bd};
    Display *x = display_of(x_);
    // Needs a positive rate; 10 a second gives 100000 microseconds.
    const auto interval = std::chrono::microseconds(1'000'000 / per_second);
    auto next = Clock::now();
    for (size_t step = 0; !stop_; ++step) {
        XSetWindowBackground(x, DefaultRootWindow(x), COLOURS[step % COLOURS.size()]);
        // A new background attribute repaints nothing by itself; the clear paints it.
        XClearWindow(x, DefaultRootWindow(x));
        XSync(x, False);
        // Steps from the previous deadline, not from now, so time spent drawing does not slow the
        // rate.
        next += interval;
        std::this_thread::sleep_until(next);
    }
}

std::unique_ptr<peers::Process> ticking_clock(const std::string &display, int x, int y) {
    return std::make_unique<peers::Process>(
        std::vector<std::string>{"xclock", "-update", "1", "-geometry",
                                 "120x120+" + std::to_string(x) + "+" + std::to_string(y)},
        std::map<std::string, std::string>{{"DISPLAY", display}});
}

void measure_repaints(benchmark::State &state, pid_t client, DamageWatch &watch,
                      std::chrono::seconds how_long, const UpdateCount &server_updates) {
    struct Totals {
        Clock::time_point at = Clock::now();
        uint64_t updates = 0;
        UpdateCounts server;
        double cpu = 0;
    };
    const auto read = [&] {
        Totals now;
        now.updates = watch.updates();
        now.cpu = process_cpu_seconds(client);
        if (server_updates) now.server = server_updates();
        return now;
    };
    for (auto _ : state) {
        // Updates drawn here precede the first sample and so drop out of the differences.
        watch.run_for(WARM_UP + SETTLE * 2);
        const Totals start = read();
        watch.run_for(how_long);
        const Totals end = read();
        const double seconds = std::chrono::duration<double>(end.at - start.at).count();
        const double updates = double(end.updates - start.updates), cpu_ms = (end.cpu - start.cpu) * 1e3;
        state.counters["updates_per_s"] = updates / seconds;
        state.counters["cpu_ms_per_s"] = cpu_ms / seconds;
        // With 50 updates and 200 ms of CPU time this gives 4; a window without updates reports 0
        // instead of dividing by zero.
        state.counters["cpu_ms_per_update"] = updates ? cpu_ms / updates : 0;
        if (server_updates) {
            const double received = double(end.server.received - start.server.received);
            state.counters["received_updates_per_s"] = received / seconds;
            state.counters["cpu_ms_per_received_update"] = received ? cpu_ms / received : 0;
        }
        state.counters["rss_mb"] = rss_mib(client);
    }
}

}  // namespace repaint
