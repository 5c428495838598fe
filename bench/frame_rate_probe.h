#pragma once

// What the frame-rate benchmarks share: a painter that repaints a served X display (1920x1080
// unless a benchmark serves another size) and writes each frame's sequence number into a row of
// squares, a watch of what a client draws
// into its window, the Quintaris program on a display of its own, and the measurement of a client
// while the picture moves and then while it stays still.
//
// The painter repaints the whole screen at most 60 times a second with a moving diagonal pattern
// and writes the frame's sequence number (mod 256) into a row of black and white squares. A client
// has shown a new frame when the number in its window changes: the squares are read from the
// window after each XDamage report. Every client is measured that way, so their figures compare
// directly.
//
// Counters every client reports (rates are per second of the measured window):
//   source_fps        frames the painter put on the served display.
//   fps               new sequence numbers shown in the client's window.
//   updates_per_s     XDamage reports of the client's window, one per burst of drawing since the
//                     last read, so a frame drawn in several pieces may count more than once.
//   cpu_ms_per_frame  CPU time (user + system) of the client process per frame counted in `fps`.
//   server_cores      CPU time of the server per second (1 = one core busy), to tell when the
//                     server's capture and encoding set the pace rather than the client.
//   still_cores       CPU time of the client per second while the served screen stays still, from
//                     2 s after the painter stopped.
//   still_updates_per_s, still_server_cores: updates_per_s and server_cores while the screen is still.
//   still_server_updates_per_s, still_received_updates_per_s, still_cpu_ms_per_update (where the
//                     server's updates are counted): the updates the server sent per second while
//                     the screen is still, those the client received and acknowledged (from the
//                     server's log, each line written as it happens), and the client's CPU time per
//                     received update, which compares clients that the server sends updates to at
//                     different rates.
//   rss_mb            the client's resident memory (VmRSS) at the end, in MiB.
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers/process.h"
#include "peers/xrdp.h"
#include "peers/xvfb.h"

namespace frame_rate {

using Clock = std::chrono::steady_clock;

inline constexpr int WIDTH = 1920, HEIGHT = 1080;

// The size of a served screen.
struct Size {
    int width = WIDTH, height = HEIGHT;
};
inline constexpr auto CONNECT_LIMIT = std::chrono::seconds(30);
inline constexpr auto WARM_UP = std::chrono::seconds(2);
inline constexpr auto MEASURE = std::chrono::seconds(10);
inline constexpr auto SETTLE = std::chrono::seconds(2);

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

// User + system time of a process, from /proc/PID/stat.
double process_cpu_seconds(pid_t pid);
// VmRSS of a process in MiB, from /proc/PID/status.
double rss_mib(pid_t pid);
// Pss of a process in MiB, from /proc/PID/smaps_rollup: its share of the pages it maps, each page
// shared with other processes counted once between them.
double pss_mib(pid_t pid);
std::string read_text(const std::filesystem::path &file);

// Repaints the whole root window of an X display, at its size, on its own thread and connection.
class ScreenPainter {
public:
    explicit ScreenPainter(const std::string &display);
    ~ScreenPainter();
    ScreenPainter(const ScreenPainter &) = delete;
    ScreenPainter &operator=(const ScreenPainter &) = delete;

    uint64_t frames() const { return frames_.load(); }

private:
    void run();

    void *x_;  // Display *
    Size size_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> frames_{0};
    std::thread thread_;
};

// What is known of a mapped top-level window while looking for the one a client shows.
struct WindowFacts {
    int width = 0, height = 0;
    std::string title;
    Size screen;  // of the display it is on
};
using WindowWanted = std::function<bool(const WindowFacts &)>;

// Waits up to CONNECT_LIMIT, while `client` runs, for a mapped top-level window on `display` for
// which `wanted` holds; 0 when none came.
unsigned long wait_for_window(const std::string &display, peers::Process &client, const WindowWanted &wanted);
// A window of exactly its screen's size: a client showing the served screen full screen.
bool full_screen(const WindowFacts &window);

// A client draws one update in one burst, maybe in several pieces: drawing that comes this long
// after the last belongs to the next update.
inline constexpr auto UPDATE_QUIET = std::chrono::milliseconds(4);

// A reference client (vncviewer, xfreerdp3) on an Xvfb display of `screen` size of its own, with a
// home of its own and its output in a log there, showing a served desktop of the screen's size.
class ReferenceClient {
public:
    ReferenceClient(std::vector<std::string> argv, Size screen);
    ReferenceClient(const ReferenceClient &) = delete;
    ReferenceClient &operator=(const ReferenceClient &) = delete;

    // Its window of the screen's size once it shows one; throws with the start of its log when
    // none came.
    unsigned long full_screen_window();
    pid_t pid() const { return process_.pid(); }
    const std::string &display() const { return screen_.display(); }
    std::string log() const { return read_text(home_.path() / "client.log"); }

private:
    std::string name_;
    peers::Xvfb screen_;
    peers::TempDir home_;
    peers::Process process_;
};

// Follows what a client draws into `window` on `display` through XDamage and, given where, reads
// the sequence squares, which the window shows with their top-left corner at (origin_x, origin_y).
class DamageWatch {
public:
    DamageWatch(const std::string &display, unsigned long window, int origin_x, int origin_y);
    // Only follows the drawing: a window that shows no squares.
    DamageWatch(const std::string &display, unsigned long window);
    ~DamageWatch();
    DamageWatch(const DamageWatch &) = delete;
    DamageWatch &operator=(const DamageWatch &) = delete;

    // Handles damage reports for `how_long`: each one clears the damage and reads the squares.
    void run_for(Clock::duration how_long);
    uint64_t reports() const { return reports_; }
    // Bursts of drawing, UPDATE_QUIET apart.
    uint64_t updates() const { return updates_; }
    const MarkCounter &marks() const { return marks_; }

private:
    void read_squares();

    void *x_;  // Display *
    unsigned long window_, damage_ = 0;
    bool squares_ = false;
    int origin_x_ = 0, origin_y_ = 0;
    int event_base_ = 0;
    uint64_t reports_ = 0, updates_ = 0;
    Clock::time_point last_report_;
    MarkCounter marks_;
};

// The updates a server has sent so far to the one client measured, and those the client has
// acknowledged.
struct UpdateCounts {
    uint64_t sent = 0, received = 0;
};
using UpdateCount = std::function<UpdateCounts()>;

// Paints `served_display` while `watch` follows the client, then stops and measures the still
// screen; reports every counter listed at the top, those of the server's updates when
// `server_updates` counts them.
void measure_client(benchmark::State &state, pid_t client, DamageWatch &watch,
                    const std::string &served_display, pid_t server, const UpdateCount &server_updates = {});

// Lets the client stand still for `settle`, then measures its CPU time per second (`still_cores`)
// and its memory (`rss_mb`).
void measure_resting(benchmark::State &state, pid_t client, std::chrono::seconds settle);

// The program's window: the sidebar (256 px) and the tab bar (48 px) beside and above a session
// view of exactly the served size, so that the remote screen is shown at its natural size.
inline constexpr int SIDEBAR = 256, TAB_BAR = 48;
inline constexpr int PROGRAM_WIDTH = SIDEBAR + WIDTH, PROGRAM_HEIGHT = TAB_BAR + HEIGHT;

// Window coordinates at PROGRAM_WIDTH x PROGRAM_HEIGHT: the first tree row and the inspector's
// Connect button (which keeps its distance to the window's bottom-right corner at any size).
inline constexpr int ENTRY_X = 80, ENTRY_Y = 122;
inline constexpr int CONNECT_X = 1884, CONNECT_Y = 1097;
// The status mark of the first tab (at any window size), green while its session shows a picture.
inline constexpr int TAB_MARK_X = SIDEBAR + 177, TAB_MARK_Y = 23;
inline constexpr long CONNECTED_GREEN = 0x28c840;

// The Quintaris program (build/quintaris) on an Xvfb display of its own with `home` as its home,
// its window moved and sized to show a served screen of `served` size at its natural size
// (PROGRAM_WIDTH x PROGRAM_HEIGHT for the default). Its log goes to the home's "program.log".
// `build` names another build of the program to run in place of this one's.
class Program {
public:
    explicit Program(const std::filesystem::path &home, Size served = {}, const std::string &build = {});
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    // Starts the program once to create its store, then runs `sql` on it: the way to save the
    // connections a benchmark opens.
    static void store(const std::filesystem::path &home, const std::string &sql);

    // A connection to 127.0.0.1:`port` at `resolution` without audio, and without the clipboard
    // unless asked, stored as the first entry, for `store`.
    static std::string rdp_entry_sql(unsigned short port, const std::string &security,
                                     const std::string &user, bool clipboard = false,
                                     const std::string &resolution = "1920x1080");
    // A VNC connection to 127.0.0.1:`port` without the clipboard, stored as the first entry, for
    // `store`: the Standard security mode, which takes the server's "no security" offer.
    static std::string vnc_entry_sql(unsigned short port);
    // Connects the first entry with `password` as a person would, trusting the server's
    // certificate for the session; false when no certificate prompt came.
    bool connect_first_entry(const std::string &password) const;

    // Clicks and typing as a person's, through xdotool on the program's display.
    void xdotool(std::vector<std::string> arguments) const;
    void click(int x, int y) const;
    // Clicks the inspector's Connect button.
    void click_connect() const;
    // Clicks the first tree row and gives its inspector a second to load it.
    void open_first_entry() const;
    // Waits up to CONNECT_LIMIT until the window shows `colour` (0xRRGGBB) at (x, y), or (`shown`
    // false) until it no longer does.
    bool wait_for_colour(int x, int y, long colour, bool shown = true) const;
    // Moves the pointer to the window's bottom-right corner, away from the session toolbar.
    void park_pointer() const;
    // With the pointer parked, measures the session view as `measure_client` does; a run in
    // which the window showed no frame fails with the program's log.
    void measure(benchmark::State &state, const std::string &served_display, pid_t server,
                 const UpdateCount &server_updates = {}) const;

    // The colour the window shows at (x, y), 0xRRGGBB; -1 when it cannot be read.
    long pixel_at(int x, int y) const;

    pid_t pid() const { return process_.pid(); }
    const std::string &display() const { return screen_.display(); }
    unsigned long window() const { return window_; }
    std::string log() const { return read_text(home_ / "program.log"); }

private:
    std::filesystem::path home_;
    Size window_size_;
    peers::Xvfb screen_;
    peers::Process process_;
    void *x_ = nullptr;  // Display *
    unsigned long window_ = 0;
};

// The program's window with no tab open, at the size that shows a screen of `served` size, at rest.
void measure_empty_window(benchmark::State &state, Size served = {});

// TigerVNC's vncviewer as people run it, full screen, shared and without security, against the
// loopback server on `port`: the command line for a ReferenceClient.
std::vector<std::string> vncviewer_full_screen(unsigned short port);

// xfreerdp3 on `display` with `home` as its home, connected to `server` as its user with what the
// program asks of xrdp (32 bits on a LAN link, 1920x1080); the loopback throw-away server's
// certificate is not checked. Its output goes to the home's "xfreerdp3.log".
std::unique_ptr<peers::Process> start_xfreerdp3_on_xrdp(const peers::Xrdp &server, const std::string &display,
                                                        const std::filesystem::path &home);

}  // namespace frame_rate
