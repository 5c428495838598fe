// Speed and memory at 1920x1080 of two RDP clients, one after the other, against one FreeRDP
// shadow server on Xvfb: the Quintaris program itself (build/quintaris, connected through its own
// window as a person would) and FreeRDP's xfreerdp3, three times: offered what Quintaris offers
// (H.264 as AVC420), offered AVC444, and left to its own choice for the graphics pipeline. Each client runs
// on an Xvfb display of its own and shows the served desktop at its natural size. The program's empty window
// is measured too.
//
// While a client is measured, a painter thread in this process repaints the whole served screen at
// most 60 times a second with a moving diagonal pattern, and writes the frame's sequence number
// (mod 256) into a row of black and white squares. A client has shown a new frame when the number
// in its window changes: the squares are read from the window after each XDamage report. Then the
// painter stops and the still screen is measured.
//
// Counters (rates are per second of the measured window):
//   source_fps        frames the painter put on the served display.
//   fps               new sequence numbers shown in the client's window.
//   updates_per_s     XDamage reports of the client's window, one per burst of drawing since the
//                     last read, so a frame drawn in several pieces may count more than once.
//   cpu_ms_per_frame  CPU time (user + system) of the client process per frame counted in `fps`.
//   server_cores      CPU time of the shadow server per second (1 = one core busy), to tell when
//                     the server's capture and encoding set the pace rather than the client.
//   still_cores       CPU time of the client per second while the served screen stays still, from
//                     2 s after the painter stopped.
//   still_updates_per_s, still_server_cores: updates_per_s and server_cores while the screen is still.
//   rss_mb            the client's resident memory (VmRSS) at the end, in MiB.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/rdp_shadow.h"
#include "peers/xvfb.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with C++ headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

using namespace std::chrono_literals;
using frame_rate::Clock;
using frame_rate::HEIGHT;
using frame_rate::MARK_SIDE;
using frame_rate::MARK_WIDTH;
using frame_rate::MARK_X;
using frame_rate::MARK_Y;
using frame_rate::MarkCounter;
using frame_rate::MEASURE;
using frame_rate::read_mark;
using frame_rate::ScreenPainter;
using frame_rate::WARM_UP;
using frame_rate::WIDTH;

constexpr auto CONNECT_LIMIT = 30s;
constexpr auto SETTLE = 2s;

// The program's window: the sidebar (256 px) and the tab bar (48 px) beside and above a session
// view of exactly the served size, so that the desktop is shown at its natural size.
constexpr int SIDEBAR = 256, TAB_BAR = 48;
constexpr int PROGRAM_WIDTH = SIDEBAR + WIDTH, PROGRAM_HEIGHT = TAB_BAR + HEIGHT;

int luma(int r, int g, int b) { return (r * 11 + g * 16 + b * 5) / 32; }

// VmRSS of a process in MiB, from /proc/PID/status.
double rss_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::string read_text(const std::filesystem::path &file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The one shadow server of the run, or null with `error` set.
peers::RdpShadow *shadow_server(std::string &error) {
    static std::unique_ptr<peers::RdpShadow> server;
    static std::string start_error;
    if (!server && start_error.empty()) {
        try {
            server = std::make_unique<peers::RdpShadow>(
                peers::RdpShadow::Options{.width = WIDTH, .height = HEIGHT, .ticking_clock = false});
        } catch (const std::exception &e) {
            start_error = e.what();
        }
    }
    error = start_error;
    return server.get();
}

// An X display of a client, opened by this process.
using DisplayHandle = std::unique_ptr<Display, int (*)(Display *)>;

DisplayHandle open_display(const std::string &name) { return {XOpenDisplay(name.c_str()), XCloseDisplay}; }

// The first mapped top-level window for which `wanted` holds, or 0.
Window find_window(Display *x, const std::function<bool(Window, const XWindowAttributes &)> &wanted) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
            wanted(children[i], attributes))
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

Window wait_for_window(Display *x, peers::Process &client,
                       const std::function<bool(Window, const XWindowAttributes &)> &wanted) {
    Window window = 0;
    const auto give_up = Clock::now() + CONNECT_LIMIT;
    while (!(window = find_window(x, wanted)) && client.running() && Clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    return window;
}

bool named(Display *x, Window window, const char *name) {
    char *title = nullptr;
    const bool same = XFetchName(x, window, &title) && title && std::strcmp(title, name) == 0;
    if (title) XFree(title);
    return same;
}

// The colour of one pixel of a window as 0xRRGGBB, or -1.
long pixel_at(Display *x, Window window, int px, int py) {
    XImage *image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    const long pixel = long(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return pixel;
}

// Follows what a client draws into its window through XDamage and reads the sequence squares,
// which the window shows with their top-left corner at `origin`.
class DamageWatch {
public:
    DamageWatch(Display *x, Window window, int origin_x, int origin_y)
        : x_(x), window_(window), origin_x_(origin_x), origin_y_(origin_y) {
        int error_base = 0;
        if (!XDamageQueryExtension(x_, &event_base_, &error_base))
            throw std::runtime_error("the X server has no DAMAGE extension");
        damage_ = XDamageCreate(x_, window_, XDamageReportNonEmpty);
    }
    ~DamageWatch() { XDamageDestroy(x_, damage_); }
    DamageWatch(const DamageWatch &) = delete;
    DamageWatch &operator=(const DamageWatch &) = delete;

    // Handles damage reports for `how_long`: each one clears the damage and reads the squares.
    void run_for(Clock::duration how_long) {
        const auto end = Clock::now() + how_long;
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            while (XPending(x_)) {
                XEvent event;
                XNextEvent(x_, &event);
                if (event.type != event_base_ + XDamageNotify) continue;
                XDamageSubtract(x_, damage_, None, None);
                ++reports_;
                read_squares();
            }
            pollfd ready{ConnectionNumber(x_), POLLIN, 0};
            poll(&ready, 1,
                 int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
        }
    }
    uint64_t reports() const { return reports_; }
    const MarkCounter &marks() const { return marks_; }

private:
    void read_squares() {
        XImage *image = XGetImage(x_, window_, origin_x_ + MARK_X, origin_y_ + MARK_Y, MARK_WIDTH, MARK_SIDE,
                                  AllPlanes, ZPixmap);
        if (!image) return;
        marks_.see(read_mark([image](int x, int y) {
            const unsigned long pixel = XGetPixel(image, x, y);
            return luma(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
        }));
        XDestroyImage(image);
    }

    Display *x_;
    Window window_;
    int origin_x_, origin_y_;
    int event_base_ = 0;
    Damage damage_ = 0;
    uint64_t reports_ = 0;
    MarkCounter marks_;
};

// Running totals of one client, read at both ends of a measured window.
struct Totals {
    Clock::time_point at = Clock::now();
    uint64_t source_frames = 0, shown = 0, updates = 0;
    double client_cpu = 0, server_cpu = 0;
};

double seconds_between(const Totals &start, const Totals &end) {
    return std::chrono::duration<double>(end.at - start.at).count();
}

// The moving picture, then the still one, of a client whose window `watch` follows.
void measure_client(benchmark::State &state, pid_t client, DamageWatch &watch, pid_t server) {
    std::optional<ScreenPainter> painter;
    const auto read = [&] {
        Totals now;
        now.source_frames = painter ? painter->frames() : 0;
        now.shown = watch.marks().changes();
        now.updates = watch.reports();
        now.client_cpu = frame_rate::other_process_cpu_seconds(client);
        now.server_cpu = frame_rate::other_process_cpu_seconds(server);
        return now;
    };
    std::string error;
    for (auto _ : state) {
        painter.emplace(shadow_server(error)->display());
        // Until the client shows the moving picture (it may still be connecting), then a little more.
        const auto give_up = Clock::now() + CONNECT_LIMIT;
        while (watch.marks().changes() < 3 && Clock::now() < give_up) watch.run_for(100ms);
        watch.run_for(WARM_UP);
        const Totals start = read();
        watch.run_for(MEASURE);
        const Totals end = read();
        painter.reset();
        watch.run_for(SETTLE);
        const Totals still_start = read();
        watch.run_for(MEASURE);
        const Totals still_end = read();

        const double seconds = seconds_between(start, end), shown = double(end.shown - start.shown);
        state.counters["source_fps"] = double(end.source_frames - start.source_frames) / seconds;
        state.counters["fps"] = shown / seconds;
        state.counters["updates_per_s"] = double(end.updates - start.updates) / seconds;
        state.counters["server_cores"] = (end.server_cpu - start.server_cpu) / seconds;
        state.counters["cpu_ms_per_frame"] = shown ? (end.client_cpu - start.client_cpu) * 1e3 / shown : 0;
        const double still_seconds = seconds_between(still_start, still_end);
        state.counters["still_cores"] = (still_end.client_cpu - still_start.client_cpu) / still_seconds;
        state.counters["still_updates_per_s"] =
            double(still_end.updates - still_start.updates) / still_seconds;
        state.counters["still_server_cores"] =
            (still_end.server_cpu - still_start.server_cpu) / still_seconds;
        state.counters["rss_mb"] = rss_mib(client);
    }
}

const char *PROGRAM = QUINTARIS_PROGRAM;

// The program on its own display with `home` as its home, the window sized to show the served
// desktop at its natural size. Its log goes to the home's "program.log".
struct Program {
    explicit Program(const std::filesystem::path &home)
        : home(home),
          process({PROGRAM},
                  {{"DISPLAY", screen.display()},
                   {"HOME", home.string()},
                   {"XDG_DATA_HOME", (home / "data").string()},
                   {"XDG_CONFIG_HOME", (home / "config").string()},
                   {"QT_QPA_PLATFORM", "xcb"},
                   {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
                   // No session bus: the secret service is not asked, the password stays local.
                   {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}},
                  home / "program.log"),
          x(open_display(screen.display())) {
        if (!x) throw std::runtime_error("cannot open the program's display");
        window = wait_for_window(x.get(), process, [&](Window candidate, const XWindowAttributes &) {
            return named(x.get(), candidate, "Quintaris");
        });
        if (!window)
            throw std::runtime_error("the program showed no window: " + read_text(home / "program.log"));
        // The window may still be settling its own size: it is resized until it keeps this one.
        const auto give_up = Clock::now() + CONNECT_LIMIT;
        for (int kept = 0; kept < 10 && Clock::now() < give_up; std::this_thread::sleep_for(100ms)) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(x.get(), window, &attributes);
            if (attributes.x == 0 && attributes.y == 0 && attributes.width == PROGRAM_WIDTH &&
                attributes.height == PROGRAM_HEIGHT) {
                ++kept;
                continue;
            }
            kept = 0;
            XMoveResizeWindow(x.get(), window, 0, 0, PROGRAM_WIDTH, PROGRAM_HEIGHT);
            XSync(x.get(), False);
        }
    }

    // Clicks and typing as a person's, through xdotool on the program's display.
    void xdotool(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"env", "DISPLAY=" + screen.display(), "xdotool"});
        peers::run(arguments);
    }
    void click(int px, int py) const {
        xdotool({"mousemove", std::to_string(px), std::to_string(py), "click", "1"});
    }
    // Waits until the window shows `colour` at (px, py).
    bool wait_for_colour(int px, int py, long colour) const {
        const auto give_up = Clock::now() + CONNECT_LIMIT;
        while (Clock::now() < give_up) {
            if (pixel_at(x.get(), window, px, py) == colour) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::filesystem::path home;
    peers::Xvfb screen{PROGRAM_WIDTH, PROGRAM_HEIGHT};
    peers::Process process;
    DisplayHandle x;
    Window window = 0;
};

// Window coordinates at PROGRAM_WIDTH x PROGRAM_HEIGHT: the first tree row, the inspector's
// password field and Connect button, and a point of the certificate prompt's Connect button
// beside its label.
constexpr int ENTRY_X = 80, ENTRY_Y = 122;
constexpr int PASSWORD_X = 1704, PASSWORD_Y = 414;
constexpr int CONNECT_X = 1884, CONNECT_Y = 1097;
constexpr int TRUST_X = 1232, TRUST_Y = 716;
constexpr long BUTTON_BLUE = 0x0a84ff;

// The connection to the shadow server, stored as the program's first entry: the program is
// started once to create its store.
void store_connection(const std::filesystem::path &home, unsigned short port) {
    { Program first(home); }
    const auto store = home / "data" / "quintaris" / "rdp_state.db";
    const std::string insert =
        "INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position, protocol, "
        "security_protocol, ip, port, username, resolution, enable_clipboard, enable_audio) VALUES (1, "
        "'Lab desktop', 0, 0, 0, -1, 1, 'RDP', 'NLA', '127.0.0.1', '" +
        std::to_string(port) + "', 'user', '1920x1080', 0, 0);";
    if (peers::run({"sqlite3", store.string(), insert}) != 0)
        throw std::runtime_error("could not store the connection in " + store.string());
}

void quintaris_program(benchmark::State &state) {
    std::string error;
    peers::RdpShadow *server = shadow_server(error);
    if (!server) return state.SkipWithError(("shadow server: " + error).c_str());
    try {
        const peers::TempDir home;
        store_connection(home.path(), server->port());
        const Program program(home.path());
        program.click(ENTRY_X, ENTRY_Y);
        std::this_thread::sleep_for(1s);
        program.click(PASSWORD_X, PASSWORD_Y);
        program.xdotool({"key", "ctrl+a"});
        program.xdotool({"type", "password"});
        program.click(CONNECT_X, CONNECT_Y);
        if (!program.wait_for_colour(TRUST_X, TRUST_Y, BUTTON_BLUE))
            return state.SkipWithError(
                ("no certificate prompt: " + read_text(program.home / "program.log")).c_str());
        program.click(TRUST_X, TRUST_Y);
        // Away from the toolbar that shows under the view's top edge.
        program.xdotool({"mousemove", std::to_string(PROGRAM_WIDTH - 1), std::to_string(PROGRAM_HEIGHT - 1)});
        DamageWatch watch(program.x.get(), program.window, SIDEBAR, TAB_BAR);
        measure_client(state, program.process.pid(), watch, server->server_pid());
        if (state.counters["fps"] == 0)
            state.SkipWithError(
                ("the program showed no frame: " + read_text(program.home / "program.log")).c_str());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void empty_window(benchmark::State &state) {
    try {
        const peers::TempDir home;
        const Program program(home.path());
        for (auto _ : state) {
            std::this_thread::sleep_for(SETTLE);
            const double cpu = frame_rate::other_process_cpu_seconds(program.process.pid());
            std::this_thread::sleep_for(MEASURE);
            state.counters["still_cores"] =
                (frame_rate::other_process_cpu_seconds(program.process.pid()) - cpu) /
                std::chrono::duration<double>(MEASURE).count();
            state.counters["rss_mb"] = rss_mib(program.process.pid());
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void xfreerdp3_client(benchmark::State &state, const char *gfx) {
    std::string error;
    peers::RdpShadow *server = shadow_server(error);
    if (!server) return state.SkipWithError(("shadow server: " + error).c_str());
    if (peers::find_program("xfreerdp3").empty())
        return state.SkipWithError("xfreerdp3 not found (package freerdp3-x11)");

    const peers::Xvfb screen(WIDTH, HEIGHT);
    const peers::TempDir home;
    // 32 bits on a LAN link as Quintaris asks; `gfx` picks the graphics pipeline's codecs. Loopback
    // throw-away server: its certificate is not checked.
    peers::Process client(
        {"xfreerdp3", "/v:127.0.0.1:" + std::to_string(server->port()), "/u:user", "/p:password", "/sec:nla",
         "/size:1920x1080", "/bpp:32", gfx, "/network:lan", "/cert:ignore"},
        {{"DISPLAY", screen.display()},
         {"HOME", home.path().string()},
         {"XDG_CONFIG_HOME", (home.path() / "config").string()}},
        home.path() / "xfreerdp3.log");
    const DisplayHandle x = open_display(screen.display());
    if (!x) return state.SkipWithError("cannot open the xfreerdp3 display");
    const Window window = wait_for_window(x.get(), client, [](Window, const XWindowAttributes &attributes) {
        return attributes.width == WIDTH && attributes.height == HEIGHT;
    });
    if (!window)
        return state.SkipWithError(
            ("xfreerdp3 showed no window: " + read_text(home.path() / "xfreerdp3.log").substr(0, 2000))
                .c_str());
    DamageWatch watch(x.get(), window, 0, 0);
    measure_client(state, client.pid(), watch, server->server_pid());
}

}  // namespace

BENCHMARK(empty_window)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(quintaris_program)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(xfreerdp3_client, avc420, "/gfx:AVC420")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(xfreerdp3_client, avc444, "/gfx:AVC444")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(xfreerdp3_client, gfx_default, "/gfx")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
