#pragma once

// What the repaint benchmarks share: the pictures people look at, put on a served X display (its
// background changing colour ten times a second, a clock whose hands move once a second), and the
// measurement of a client's CPU time per update it draws.
//
// Counters every client reports (rates are per second of the measured window):
//   updates_per_s      bursts of drawing in the client's window (DamageWatch::updates).
//   cpu_ms_per_s       CPU time (user + system) of the whole client process.
//   cpu_ms_per_update  the two above divided.
//   received_updates_per_s, cpu_ms_per_received_update (where the server's updates are counted):
//                      the updates the client acknowledged to the server, and its CPU time per one.
//   rss_mb             the client's resident memory (VmRSS) at the end, in MiB.
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "frame_rate_probe.h"
#include "peers/process.h"

namespace repaint {

// Gives the root window of an X display a new background colour `per_second` times a second, on
// its own thread and connection: the whole screen changes, but for the windows on it.
class BackgroundCycler {
public:
    BackgroundCycler(const std::string &display, int per_second);
    ~BackgroundCycler();
    BackgroundCycler(const BackgroundCycler &) = delete;
    BackgroundCycler &operator=(const BackgroundCycler &) = delete;

private:
    void run(int per_second);

    void *x_;  // Display *
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// xclock on `display`, 120x120 at (x, y), its second hand moving once a second.
std::unique_ptr<peers::Process> ticking_clock(const std::string &display, int x, int y);

// Lets the client show what it is given for a while (a client may still be settling its window),
// then measures it for `how_long` and reports the counters listed at the top. CPU time is counted
// in the kernel's clock ticks (10 ms): a client that draws little is measured for longer.
void measure_repaints(benchmark::State &state, pid_t client, frame_rate::DamageWatch &watch,
                      std::chrono::seconds how_long, const frame_rate::UpdateCount &server_updates = {});

}  // namespace repaint
