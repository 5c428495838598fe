#pragma once

// What the frame-rate benchmarks share: a painter that repaints a served X display at 1920x1080
// and writes each frame's sequence number into a row of squares, a counter of the numbers a client
// shows, CPU clocks, a watch of what an X client draws into its window, and the measured window.
//
// The painter repaints the whole screen at most 60 times a second with a moving diagonal pattern
// and writes the frame's sequence number (mod 256) into a row of black and white squares. A client
// has shown a new frame when the number it shows changes; every client is measured that way, so
// their `fps` figures compare directly.
//
// Counters every client reports (rates are per second of the measured window):
//   source_fps        frames the painter put on the served display.
//   fps               new sequence numbers shown by the client.
//   updates_per_s     images set on the window (Quintaris), or XDamage reports of the client's
//                     window (one per burst of drawing since the last read, so a frame drawn in
//                     several pieces may count more than once).
//   server_cores      CPU time of the server per second (1 = one core busy), to tell when the
//                     server's capture and encoding set the pace rather than the client.
//   cpu_ms_per_frame  CPU time (user + system) of the client per frame counted in `fps`.
#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "peers/process.h"

namespace frame_rate {

using Clock = std::chrono::steady_clock;

inline constexpr int WIDTH = 1920, HEIGHT = 1080;
inline constexpr auto CONNECT_LIMIT = std::chrono::seconds(20);
inline constexpr auto WARM_UP = std::chrono::seconds(2);
inline constexpr auto MEASURE = std::chrono::seconds(10);

// The sequence squares: bit i (lowest first) is square i, white for 1 and black for 0.
inline constexpr int MARK_BITS = 8, MARK_SIDE = 32, MARK_STEP = 48, MARK_X = 400, MARK_Y = 400;
inline constexpr int MARK_WIDTH = (MARK_BITS - 1) * MARK_STEP + MARK_SIDE;

// Reads the sequence number through `luma(x, y)` (0..255), x and y relative to the first square.
template <class Luma>
int read_mark(Luma luma) {
    int value = 0;
    for (int bit = 0; bit < MARK_BITS; ++bit)
        if (luma(bit * MARK_STEP + MARK_SIDE / 2, MARK_SIDE / 2) >= 128) value |= 1 << bit;
    return value;
}

// Counts how often the shown sequence number changes.
class MarkCounter {
public:
    void see(int mark) {
        if (mark == last_) return;
        last_ = mark;
        ++changes_;
    }
    uint64_t changes() const { return changes_; }

private:
    int last_ = -1;
    uint64_t changes_ = 0;
};

double cpu_seconds(clockid_t clock);
double process_cpu_seconds();
// User + system time of another process, from /proc/PID/stat.
double other_process_cpu_seconds(pid_t pid);

// Repaints the root window of an X display on its own thread and connection.
class ScreenPainter {
public:
    explicit ScreenPainter(const std::string &display);
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter &) = delete;
    ScreenPainter &operator=(const ScreenPainter &) = delete;

    uint64_t frames() const { return frames_.load(); }
    double cpu_seconds_so_far();

private:
    void run();

    void *x_;  // Display *
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> frames_{0};
    std::thread thread_;
};

// Running totals of one client, read at both ends of the measured window.
struct Totals {
    Clock::time_point at = Clock::now();
    uint64_t source_frames = 0, shown = 0, updates = 0, decoded = 0;
    double client_cpu = 0, server_cpu = 0, ui_cpu = 0;
};

struct Interval {
    Totals start, end;
    double seconds() const { return std::chrono::duration<double>(end.at - start.at).count(); }
};

// Reads the totals, runs `wait` for the measured window, reads them again and reports the counters
// every client has.
template <class Read, class Wait>
Interval measure(benchmark::State &state, Read read, Wait wait) {
    Interval interval;
    for (auto _ : state) {
        interval.start = read();
        wait(MEASURE);
        interval.end = read();
    }
    const Totals &start = interval.start, &end = interval.end;
    const double seconds = interval.seconds(), shown = double(end.shown - start.shown);
    state.counters["source_fps"] = double(end.source_frames - start.source_frames) / seconds;
    state.counters["fps"] = shown / seconds;
    state.counters["updates_per_s"] = double(end.updates - start.updates) / seconds;
    state.counters["server_cores"] = (end.server_cpu - start.server_cpu) / seconds;
    state.counters["cpu_ms_per_frame"] = shown ? (end.client_cpu - start.client_cpu) * 1e3 / shown : 0;
    return interval;
}

// Runs the Qt event loop for `how_long`.
void run_event_loop(Clock::duration how_long);

// Follows what an X client draws into its WIDTH x HEIGHT top-level window on `display` through
// XDamage, reading the sequence squares after each report.
class DamageWatch {
public:
    explicit DamageWatch(const std::string &display);
    ~DamageWatch();
    DamageWatch(const DamageWatch &) = delete;
    DamageWatch &operator=(const DamageWatch &) = delete;

    // Waits up to CONNECT_LIMIT, while `client` runs, for its window; false when none came.
    bool wait_for_window(peers::Process &client);
    // Handles damage reports for `how_long`.
    void run_for(Clock::duration how_long);
    uint64_t reports() const { return reports_; }
    const MarkCounter &marks() const { return marks_; }
    const std::string &failure() const { return failure_; }

private:
    bool find_window();
    bool watch();
    void read_squares();

    void *x_ = nullptr;  // Display *
    unsigned long window_ = 0, damage_ = 0;
    int event_base_ = 0;
    uint64_t reports_ = 0;
    MarkCounter marks_;
    std::string failure_;
};

// Measures an X client (xfreerdp3, vncviewer) that shows the served display on `client_display`:
// waits for its window, paints the served display and counts what the window shows. A client that
// shows no window fails the benchmark with the start of `client_log`.
void measure_x_client(benchmark::State &state, peers::Process &client, const std::string &client_display,
                      const std::filesystem::path &client_log, const std::string &served_display,
                      pid_t server_pid);

}  // namespace frame_rate
