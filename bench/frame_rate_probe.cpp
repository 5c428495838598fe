#include "frame_rate_probe.h"

#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QColor>
#include <QEventLoop>
#include <QTimer>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

// Last: Xlib defines macros (None, Bool, Status) that clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace frame_rate {
namespace {

constexpr auto PAINT_INTERVAL = std::chrono::microseconds(16'667);

Display *display_of(void *x) { return static_cast<Display *>(x); }

// One period of the diagonal bands, repeated so that any window of WIDTH pixels fits.
std::vector<uint32_t> bands() {
    constexpr std::array<uint32_t, 8> COLOURS = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728,
                                                 0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};
    constexpr int BAND = 60;
    std::vector<uint32_t> row(size_t(WIDTH) + COLOURS.size() * BAND);
    for (size_t x = 0; x < row.size(); ++x) row[x] = COLOURS[(x / BAND) % COLOURS.size()];
    return row;
}

}  // namespace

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

// Fields 14 and 15 of /proc/PID/stat, in clock ticks.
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

ScreenPainter::ScreenPainter(const std::string &display) : x_(XOpenDisplay(display.c_str())) {
    if (!x_) throw std::runtime_error("painter cannot open display " + display);
    thread_ = std::thread([this] { run(); });
}

ScreenPainter::~ScreenPainter() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_of(x_));
}

double ScreenPainter::cpu_seconds_so_far() {
    clockid_t clock{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0) return 0;
    return cpu_seconds(clock);
}

void ScreenPainter::run() {
    constexpr int PERIOD = 8 * 60, SHIFT = 12;
    Display *x = display_of(x_);
    const std::vector<uint32_t> row = bands();
    std::vector<uint32_t> pixels(size_t(WIDTH) * HEIGHT);
    const int screen = DefaultScreen(x);
    XImage *image = XCreateImage(x, DefaultVisual(x, screen), 24, ZPixmap, 0,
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
        XPutImage(x, DefaultRootWindow(x), DefaultGC(x, screen), image, 0, 0, 0, 0, WIDTH, HEIGHT);
        XSync(x, False);
        frames_++;
        next += PAINT_INTERVAL;
        const auto now = Clock::now();
        if (next < now) next = now;
        std::this_thread::sleep_until(next);
    }
    image->data = nullptr;  // the pixels belong to the vector
    XDestroyImage(image);
}

void run_event_loop(Clock::duration how_long) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(how_long), Qt::PreciseTimer,
                       &loop, &QEventLoop::quit);
    loop.exec();
}

DamageWatch::DamageWatch(const std::string &display) : x_(XOpenDisplay(display.c_str())) {
    if (!x_) failure_ = "cannot open display " + display;
}

DamageWatch::~DamageWatch() {
    if (!x_) return;
    if (damage_) XDamageDestroy(display_of(x_), damage_);
    XCloseDisplay(display_of(x_));
}

// The top-level window that is mapped and WIDTH x HEIGHT.
bool DamageWatch::find_window() {
    if (!x_) return false;
    Display *x = display_of(x_);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return false;
    for (unsigned i = 0; i < count && !window_; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.width == WIDTH && attributes.height == HEIGHT)
            window_ = children[i];
    }
    if (children) XFree(children);
    return window_ != 0;
}

bool DamageWatch::wait_for_window(peers::Process &client) {
    const auto give_up = Clock::now() + CONNECT_LIMIT;
    while (!find_window() && client.running() && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return window_ != 0 && watch();
}

bool DamageWatch::watch() {
    int error_base = 0;
    if (!XDamageQueryExtension(display_of(x_), &event_base_, &error_base)) {
        failure_ = "the X server has no DAMAGE extension";
        return false;
    }
    damage_ = XDamageCreate(display_of(x_), window_, XDamageReportNonEmpty);
    return true;
}

void DamageWatch::run_for(Clock::duration how_long) {
    Display *x = display_of(x_);
    const auto end = Clock::now() + how_long;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type != event_base_ + XDamageNotify) continue;
            XDamageSubtract(x, damage_, None, None);
            ++reports_;
            read_squares();
        }
        pollfd ready{ConnectionNumber(x), POLLIN, 0};
        poll(&ready, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
    }
}

void DamageWatch::read_squares() {
    XImage *image =
        XGetImage(display_of(x_), window_, MARK_X, MARK_Y, MARK_WIDTH, MARK_SIDE, AllPlanes, ZPixmap);
    if (!image) return;
    marks_.see(read_mark([image](int x, int y) {
        const unsigned long pixel = XGetPixel(image, x, y);
        return qGray(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
    }));
    XDestroyImage(image);
}

void measure_x_client(benchmark::State &state, peers::Process &client, const std::string &client_display,
                      const std::filesystem::path &client_log, const std::string &served_display,
                      pid_t server_pid) {
    DamageWatch watch(client_display);
    if (!watch.wait_for_window(client)) {
        std::ifstream log(client_log);
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        const std::string why = watch.failure().empty() ? "no window" : watch.failure();
        return state.SkipWithError(
            (client_log.stem().string() + ": " + why + ": " + text.substr(0, 2000)).c_str());
    }
    ScreenPainter painter(served_display);
    watch.run_for(WARM_UP);
    const auto read = [&] {
        Totals now;
        now.source_frames = painter.frames();
        now.shown = watch.marks().changes();
        now.updates = watch.reports();
        now.client_cpu = other_process_cpu_seconds(client.pid());
        now.server_cpu = other_process_cpu_seconds(server_pid);
        return now;
    };
    measure(state, read, [&](Clock::duration how_long) { watch.run_for(how_long); });
}

}  // namespace frame_rate
