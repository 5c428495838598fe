// Frame rate at 1920x1080 of two RDP clients, one after the other, against one FreeRDP shadow
// server on Xvfb: Quintaris' own path (a MainWindow with the session and input controllers wired as
// the program wires them) and FreeRDP's xfreerdp3 on a second Xvfb display, twice: once offered
// the codecs Quintaris offers (AVC444), once left to its own choice for the graphics pipeline.
//
// While a client is measured, a painter thread in this process repaints the whole served screen at
// most 60 times a second with a moving diagonal pattern, and writes the frame's sequence number
// (mod 256) into a row of black and white squares. A client has shown a new frame when the number
// it shows changes; both clients are measured that way, so their `fps` figures compare directly.
//
// Counters (rates are per second of the measured window):
//   source_fps        frames the painter put on the served display.
//   fps               new sequence numbers shown by the client: Quintaris, read from each image set
//                     on the window; xfreerdp3, read from its window after each XDamage report.
//   updates_per_s     Quintaris: images set on the window (active_rdp_frame_changed).
//                     xfreerdp3: XDamage reports of its window, one per burst of drawing since the
//                     last read, so a frame drawn in several pieces may count more than once.
//   decoded_per_s     Quintaris only: frames the engine finished painting (rdp::perf frame count);
//                     the window is shown at most one of them per display interval.
//   ui_ms_per_frame   Quintaris only: CPU time of the UI thread (event loop, the window's frame
//                     handling, reading the sequence squares) per image set on the window.
//   server_cores      CPU time of the shadow server per second (1 = one core busy), to tell when
//                     the server's capture and encoding set the pace rather than the client.
//   cpu_ms_per_frame  CPU time (user + system) of the client per frame counted in `fps`: this
//                     process minus the painter thread for Quintaris, the xfreerdp3 process for
//                     xfreerdp3. xfreerdp3 also draws into its X window; Quintaris' figure ends with
//                     the image handed to the window (the QML view's texture upload is not in it).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QColor>
#include <QEventLoop>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "app/sessions/rdp/input.h"
#include "app/sessions/rdp/rdp_session_state.h"
#include "app/sessions/rdp/session.h"
#include "peers/core_application.h"
#include "peers/process.h"
#include "peers/rdp_shadow.h"
#include "peers/xvfb.h"
#include "rdp/ffi.h"
#include "rdp/perf.h"
#include "security/tofu.h"
#include "window/main_window.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 1920, HEIGHT = 1080;
constexpr auto PAINT_INTERVAL = std::chrono::microseconds(16'667);
constexpr auto CONNECT_LIMIT = 20s;
constexpr auto WARM_UP = 2s;
constexpr auto MEASURE = 10s;

// The sequence squares: bit i (lowest first) is square i, white for 1 and black for 0.
constexpr int MARK_BITS = 8, MARK_SIDE = 32, MARK_STEP = 48, MARK_X = 400, MARK_Y = 400;
constexpr int MARK_WIDTH = (MARK_BITS - 1) * MARK_STEP + MARK_SIDE;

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

double cpu_seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User + system time of another process, from /proc/PID/stat (fields 14 and 15, in clock ticks).
double other_process_cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Repaints the root window of an X display on its own thread and connection, as described at the
// top of the file.
class ScreenPainter {
public:
    explicit ScreenPainter(const std::string &display) : x_(XOpenDisplay(display.c_str())) {
        if (!x_) throw std::runtime_error("painter cannot open display " + display);
        thread_ = std::thread([this] { run(); });
    }
    ~ScreenPainter() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(x_);
    }
    ScreenPainter(const ScreenPainter &) = delete;
    ScreenPainter &operator=(const ScreenPainter &) = delete;

    uint64_t frames() const { return frames_.load(); }
    double cpu_seconds_so_far() {
        clockid_t clock{};
        if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0) return 0;
        return cpu_seconds(clock);
    }

private:
    // One period of the diagonal bands, repeated so that any window of WIDTH pixels fits.
    static std::vector<uint32_t> bands() {
        constexpr std::array<uint32_t, 8> COLOURS = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728,
                                                     0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};
        constexpr int BAND = 60;
        std::vector<uint32_t> row(size_t(WIDTH) + COLOURS.size() * BAND);
        for (size_t x = 0; x < row.size(); ++x) row[x] = COLOURS[(x / BAND) % COLOURS.size()];
        return row;
    }

    void run() {
        constexpr int PERIOD = 8 * 60, SHIFT = 12;
        const std::vector<uint32_t> row = bands();
        std::vector<uint32_t> pixels(size_t(WIDTH) * HEIGHT);
        const int screen = DefaultScreen(x_);
        XImage *image = XCreateImage(x_, DefaultVisual(x_, screen), 24, ZPixmap, 0,
                                     reinterpret_cast<char *>(pixels.data()), WIDTH, HEIGHT, 32, 0);
        auto next = Clock::now();
        for (uint64_t frame = 0; !stop_; ++frame) {
            for (int y = 0; y < HEIGHT; ++y)
                std::memcpy(&pixels[size_t(y) * WIDTH], &row[(size_t(y) + frame * SHIFT) % PERIOD],
                            size_t(WIDTH) * 4);
            for (int bit = 0; bit < MARK_BITS; ++bit) {
                const uint32_t colour = (frame >> bit) & 1 ? 0xffffff : 0x000000;
                for (int y = MARK_Y; y < MARK_Y + MARK_SIDE; ++y)
                    std::fill_n(&pixels[size_t(y) * WIDTH + MARK_X + bit * MARK_STEP], MARK_SIDE, colour);
            }
            XPutImage(x_, DefaultRootWindow(x_), DefaultGC(x_, screen), image, 0, 0, 0, 0, WIDTH, HEIGHT);
            XSync(x_, False);
            frames_++;
            next += PAINT_INTERVAL;
            const auto now = Clock::now();
            if (next < now) next = now;
            std::this_thread::sleep_until(next);
        }
        image->data = nullptr;  // the pixels belong to the vector
        XDestroyImage(image);
    }

    Display *x_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> frames_{0};
    std::thread thread_;
};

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

// Running totals of one client, read at both ends of the measured window. Quintaris alone fills
// `decoded` and `ui_cpu`.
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
// both clients have.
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

void run_event_loop(Clock::duration how_long) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(how_long), Qt::PreciseTimer,
                       &loop, &QEventLoop::quit);
    loop.exec();
}

void quintaris_session(benchmark::State &state) {
    std::string error;
    peers::RdpShadow *server = shadow_server(error);
    if (!server) return state.SkipWithError(("shadow server: " + error).c_str());

    peers::ensure_core_application();
    security::tofu::set_prompt_handler(
        [](const security::tofu::CertPrompt &) { return security::tofu::TrustChoice::AcceptForSession; });
    peers::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    rdp::ffi::init_bundled_addins((home.path() / "addins").string());

    MainWindow window;
    app::RdpSessionState session;
    app::session::wire(window, nullptr, session);
    app::input::wire(window);
    window.set_selected_server_name(QStringLiteral("shadow"));
    window.invoke_connect_rdp(1, QStringLiteral("127.0.0.1"), QString::number(server->port()),
                              QStringLiteral("user"), QStringLiteral("password"), QStringLiteral("1920x1080"),
                              false, false, false, QStringLiteral("NLA"), QStringLiteral("Good"));
    const auto give_up = Clock::now() + CONNECT_LIMIT;
    while (window.get_active_rdp_frame().isNull() && Clock::now() < give_up) run_event_loop(10ms);
    if (window.get_active_rdp_frame().isNull()) {
        session.stop_and_join();
        return state.SkipWithError(("no frame: " + window.get_connection_error().toStdString()).c_str());
    }

    MarkCounter marks;
    uint64_t updates = 0;
    QObject::connect(&window, &MainWindow::active_rdp_frame_changed, &window, [&] {
        ++updates;
        const QImage frame = window.get_active_rdp_frame();
        if (frame.width() < MARK_X + MARK_WIDTH || frame.height() < MARK_Y + MARK_SIDE) return;
        marks.see(read_mark([&](int x, int y) { return qGray(frame.pixel(MARK_X + x, MARK_Y + y)); }));
    });
    {
        ScreenPainter painter(server->display());
        run_event_loop(WARM_UP);
        const auto read = [&] {
            Totals now;
            now.source_frames = painter.frames();
            now.shown = marks.changes();
            now.updates = updates;
            now.decoded = rdp::perf::FRAME_COUNT.load();
            now.client_cpu = process_cpu_seconds() - painter.cpu_seconds_so_far();
            now.server_cpu = other_process_cpu_seconds(server->server_pid());
            now.ui_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            return now;
        };
        const Interval interval = measure(state, read, run_event_loop);
        const Totals &start = interval.start, &end = interval.end;
        const double images = double(end.updates - start.updates);
        state.counters["decoded_per_s"] = double(end.decoded - start.decoded) / interval.seconds();
        state.counters["ui_ms_per_frame"] = images ? (end.ui_cpu - start.ui_cpu) * 1e3 / images : 0;
    }

    window.invoke_close_tab(window.get_active_connection_tab());
    session.stop_and_join();
}

// The top-level window of `x` that is mapped and WIDTH x HEIGHT, or 0.
Window client_window(Display *x) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width == WIDTH && attributes.height == HEIGHT)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// Follows what xfreerdp3 draws into its window through XDamage.
class DamageWatch {
public:
    DamageWatch(Display *x, Window window) : x_(x), window_(window) {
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
        XImage *image = XGetImage(x_, window_, MARK_X, MARK_Y, MARK_WIDTH, MARK_SIDE, AllPlanes, ZPixmap);
        if (!image) return;
        marks_.see(read_mark([image](int x, int y) {
            const unsigned long pixel = XGetPixel(image, x, y);
            return qGray(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
        }));
        XDestroyImage(image);
    }

    Display *x_;
    Window window_;
    int event_base_ = 0;
    Damage damage_ = 0;
    uint64_t reports_ = 0;
    MarkCounter marks_;
};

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
    Display *x = XOpenDisplay(screen.display().c_str());
    if (!x) return state.SkipWithError("cannot open the xfreerdp3 display");
    const std::unique_ptr<Display, int (*)(Display *)> closing(x, XCloseDisplay);

    Window window = 0;
    const auto give_up = Clock::now() + CONNECT_LIMIT;
    while (!(window = client_window(x)) && client.running() && Clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    if (!window) {
        std::ifstream log(home.path() / "xfreerdp3.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        return state.SkipWithError(("xfreerdp3 showed no window: " + text.substr(0, 2000)).c_str());
    }

    DamageWatch watch(x, window);
    ScreenPainter painter(server->display());
    watch.run_for(WARM_UP);
    const auto read = [&] {
        Totals now;
        now.source_frames = painter.frames();
        now.shown = watch.marks().changes();
        now.updates = watch.reports();
        now.client_cpu = other_process_cpu_seconds(client.pid());
        now.server_cpu = other_process_cpu_seconds(server->server_pid());
        return now;
    };
    measure(state, read, [&](Clock::duration how_long) { watch.run_for(how_long); });
}

}  // namespace

BENCHMARK(quintaris_session)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
// The codecs Quintaris offers (H.264 in AVC444 when the library can decode it), then xfreerdp3's own
// choice for the graphics pipeline.
BENCHMARK_CAPTURE(xfreerdp3_client, avc444, "/gfx:AVC444")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(xfreerdp3_client, gfx_default, "/gfx")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
