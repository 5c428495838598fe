/*
 * Measures how many frames of a moving picture a remote desktop client shows and what that costs
 * in CPU time and memory. ScreenPainter paints the served display from its own thread and writes
 * each frame's number into it as black and white squares; DamageWatch listens for drawing in the
 * client's window and reads the squares back. measure_client runs both, first with the picture
 * moving and then at rest, and turns differences of running totals into benchmark counters.
 * Program and ReferenceClient start the clients on screens of their own, and Program also operates
 * its window by mouse and keyboard.
 */
#include "frame_rate_probe.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

// Last: Xlib defines macros (None, Bool, Status) that clash with C++ headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace frame_rate {
namespace {

using namespace std::chrono_literals;

// One frame at 60 per second.
constexpr auto PAINT_INTERVAL = std::chrono::microseconds(16'667);

Display *display_of(void *x) { return static_cast<Display *>(x); }

// A client may replace its window while it is watched (vncviewer going full screen): a request on
// the old one fails and reads nothing, instead of Xlib's default handler ending the benchmark.
int ignore_error(Display *, XErrorEvent *) { return 0; }

// Each caller gets a connection of its own and has to close it. The painter's thread and the watch
// therefore never share one.
Display *open_display(const std::string &name) {
    XSetErrorHandler(ignore_error);
    Display *x = XOpenDisplay(name.c_str());
    if (!x) throw std::runtime_error("cannot open display " + name);
    return x;
}

// The weights add up to 32, so white gives exactly 255 and black 0, in integers alone.
int luma(int r, int g, int b) { return (r * 11 + g * 16 + b * 5) / 32; }

// One period of the diagonal bands, repeated so that any window of `width` pixels fits.
std::vector<uint32_t> bands(int width) {
    constexpr std::array<uint32_t, 8> COLOURS = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728,
                                                 0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};
    constexpr int BAND = 60;
    // One whole period (8 x 60 = 480 pixels) is added to the width, so a copy of `width` pixels
    // may start at any offset from 0 to 479 and stay inside the row.
    std::vector<uint32_t> row(size_t(width) + COLOURS.size() * BAND);
    for (size_t x = 0; x < row.size(); ++x) row[x] = COLOURS[(x / BAND) % COLOURS.size()];
    return row;
}

std::string window_title(Display *x, Window window) {
    // Xlib allocates the title, so it is copied before it is freed. A window without one gives an
    // empty text.
    char *title = nullptr;
    std::string text;
    if (XFetchName(x, window, &title) && title) text = title;
    if (title) XFree(title);
    return text;
}

Size screen_size(Display *x) {
    return {DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x))};
}

// The first mapped top-level window for which `wanted` holds, or 0.
Window find_window(Display *x, const WindowWanted &wanted) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        // A window may vanish between the listing and this request; the call then fails and the
        // window is passed over.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable &&
            wanted({attributes.width, attributes.height, window_title(x, children[i]), screen_size(x)}))
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

Window wait_for_window(Display *x, peers::Process &client, const WindowWanted &wanted) {
    Window window = 0;
    const auto give_up = Clock::now() + CONNECT_LIMIT;
    // The search comes before the check on the client, so the display is looked at once even if
    // the client has already ended. The result is 0 when it ended or CONNECT_LIMIT passed without
    // a match.
    while (!(window = find_window(x, wanted)) && client.running() && Clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    return window;
}

// Another build of the program may be measured in place of this one's, for a side-by-side figure.
const char *const PROGRAM =
    std::getenv("QUINTARIS_BENCH_PROGRAM") ? std::getenv("QUINTARIS_BENCH_PROGRAM") : QUINTARIS_PROGRAM;

// Running totals of one client, read at both ends of a measured window.
struct Totals {
    // Taken as the object is created, before the totals are read, at both ends alike, so the time
    // the reading takes largely cancels out.
    Clock::time_point at = Clock::now();
    uint64_t source_frames = 0, shown = 0, updates = 0;
    UpdateCounts server_updates;
    double client_cpu = 0, server_cpu = 0;
};

double seconds_between(const Totals &start, const Totals &end) {
    return std::chrono::duration<double>(end.at - start.at).count();
}

}  // namespace

// Fields 14 and 15 of /proc/PID/stat, in clock ticks.
double process_cpu_seconds(pid_t pid) {
    // The second field is the command name in parentheses, which may itself hold spaces and
    // parentheses; only after the last ')' do the fields count reliably. Two characters further
    // on, field 3 begins. A process that is gone leaves the text empty and yields 0.
    const std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return 0;
    std::istringstream fields(text.substr(name_end + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) ticks += std::stod(field);
    // With 100 ticks a second, 250 user and 50 system ticks make 3 seconds.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

namespace {

// The kB of the line of `file` that begins with `field`, in MiB.
double mib_of_field(const std::string &file, const std::string &field) {
    // The number's leading blanks are skipped and the unit after it is ignored, so "VmRSS:  20480
    // kB" gives 20. A missing file or line gives 0.
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

}  // namespace

double rss_mib(pid_t pid) { return mib_of_field("/proc/" + std::to_string(pid) + "/status", "VmRSS:"); }

// Unlike the resident size, which counts shared pages in full, this divides each shared page among
// the processes that map it.
double pss_mib(pid_t pid) { return mib_of_field("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:"); }

// Reads to the end of the stream instead of asking for a size, since files under /proc report a
// size of 0. A file that cannot be opened gives an empty string.
std::string read_text(const std::filesystem::path &file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScreenPainter::ScreenPainter(const std::string &display)
    : x_(open_display(display)), size_(screen_size(display_of(x_))) {
    // Started in the body, when every member the thread uses has been initialised.
    thread_ = std::thread([this] { run(); });
}

ScreenPainter::~ScreenPainter() {
    // The thread looks at the flag once a frame and uses the connection until it returns, so the
    // order is stop, join, close.
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_of(x_));
}

void ScreenPainter::run() {
    // PERIOD has to equal the 8 colours times 60 pixels of bands(). At 12 pixels a frame the bands
    // move one band width in 5 frames and are back where they began after 40.
    constexpr int PERIOD = 8 * 60, SHIFT = 12;
    Display *x = display_of(x_);
    const auto [width, height] = size_;
    const std::vector<uint32_t> row = bands(width);
    std::vector<uint32_t> pixels(size_t(width) * height);
    const int screen = DefaultScreen(x);
    // The image only wraps the vector's memory, so each frame is drawn in place and sent without
    // another copy on this side.
    XImage *image = XCreateImage(x, DefaultVisual(x, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char *>(pixels.data()), width, height, 32, 0);
    auto next = Clock::now();
    for (uint64_t frame = 0; !stop_; ++frame) {
        // Every row starts one pixel further into the period than the row above, which makes the
        // bands diagonal, and each costs a single copy. In frame 50 the top row starts at 600 %
        // 480 = 120, the third colour.
        for (int y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * width], &row[(size_t(y) + frame * SHIFT) % PERIOD],
                        size_t(width) * 4);
        // The lowest bit is leftmost: frame 5 (binary 101) paints the first and third squares
        // white and the others black. Only the low MARK_BITS bits are shown, so the number wraps
        // around. The squares go on after the bands, which would otherwise cover them.
        for (int bit = 0; bit < MARK_BITS; ++bit) {
            const uint32_t colour = (frame >> bit) & 1 ? 0xffffff : 0x000000;
            for (int y = MARK_Y; y < MARK_Y + MARK_SIDE; ++y)
                std::fill_n(&pixels[size_t(y) * width + MARK_X + bit * MARK_STEP], MARK_SIDE, colour);
        }
        XPutImage(x, DefaultRootWindow(x), DefaultGC(x, screen), image, 0, 0, 0, 0, width, height);
        // Waits until the server has handled the picture, so frames_ counts painted frames and not
        // requests still queued.
        XSync(x, False);
        frames_++;
        // The next time is counted from the planned one, so small delays do not add up. A late
        // frame resets the plan to now, which prevents a burst of catching up: at 20 ms a frame
        // the source simply runs at 50 per second.
        next += PAINT_INTERVAL;
        const auto now = Clock::now();
        if (next < now) next = now;
        std::this_thread::sleep_until(next);
    }
    image->data = nullptr;  // the pixels belong to the vector
    XDestroyImage(image);
}

unsigned long wait_for_window(const std::string &display, peers::Process &client,
                              const WindowWanted &wanted) {
    Display *x = open_display(display);
    // A window's id belongs to the server and not to the connection, so it remains usable after
    // this one is closed.
    const Window window = wait_for_window(x, client, wanted);
    XCloseDisplay(x);
    return window;
}

bool full_screen(const WindowFacts &window) {
    return window.width == window.screen.width && window.height == window.screen.height;
}

// The client gets a screen and a home directory of its own, so the settings of whoever runs the
// benchmark do not reach it. An empty argv throws at once.
ReferenceClient::ReferenceClient(std::vector<std::string> argv, Size screen)
    : name_(argv.at(0)),
      screen_(screen.width, screen.height),
      process_(argv,
               {{"DISPLAY", screen_.display()},
                {"HOME", home_.path().string()},
                {"XDG_CONFIG_HOME", (home_.path() / "config").string()}},
               home_.path() / "client.log") {}

unsigned long ReferenceClient::full_screen_window() {
    const unsigned long window = wait_for_window(screen_.display(), process_, full_screen);
    if (!window) throw std::runtime_error(name_ + " showed no window: " + log().substr(0, 2000));
    return window;
}

// The origin is where the served picture begins inside the window. Without it the watch only
// counts reports and reads no squares.
DamageWatch::DamageWatch(const std::string &display, unsigned long window, int origin_x, int origin_y)
    : DamageWatch(display, window) {
    squares_ = true;
    origin_x_ = origin_x;
    origin_y_ = origin_y;
}

DamageWatch::DamageWatch(const std::string &display, unsigned long window)
    : x_(open_display(display)), window_(window) {
    int error_base = 0;
    if (!XDamageQueryExtension(display_of(x_), &event_base_, &error_base)) {
        // The destructor does not run after this throw, so the connection is closed by hand.
        XCloseDisplay(display_of(x_));
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    damage_ = XDamageCreate(display_of(x_), window_, XDamageReportNonEmpty);
}

DamageWatch::~DamageWatch() {
    XDamageDestroy(display_of(x_), damage_);
    XCloseDisplay(display_of(x_));
}

// Counts grow only while this runs, so callers wait through it instead of sleeping.
void DamageWatch::run_for(Clock::duration how_long) {
    Display *x = display_of(x_);
    const auto end = Clock::now() + how_long;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type != event_base_ + XDamageNotify) continue;
            // Cleared before the squares are read: drawing that happens during the reading then
            // raises a new report. In the other order it would be wiped out unseen.
            XDamageSubtract(x, damage_, None, None);
            ++reports_;
            const auto at = Clock::now();
            // Reports closer together than UPDATE_QUIET belong to one update. Each report restarts
            // that span, so a long run of close ones still counts once.
            if (at - last_report_ >= UPDATE_QUIET) ++updates_;
            last_report_ = at;
            if (squares_) read_squares();
        }
        // The queue is empty here, so new events can only come through the socket. The added
        // millisecond rounds the remaining time up.
        pollfd ready{ConnectionNumber(x), POLLIN, 0};
        poll(&ready, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
    }
}

void DamageWatch::read_squares() {
    // Fetches just the strip with the squares, which keeps the measuring cheap beside the client's
    // own work. The coordinates handed to read_mark count from the strip's corner, and a failed
    // fetch leaves the marks as they were.
    XImage *image = XGetImage(display_of(x_), window_, origin_x_ + MARK_X, origin_y_ + MARK_Y, MARK_WIDTH,
                              MARK_SIDE, AllPlanes, ZPixmap);
    if (!image) return;
    marks_.see(read_mark([image](int x, int y) {
        const unsigned long pixel = XGetPixel(image, x, y);
        return luma(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
    }));
    XDestroyImage(image);
}

void measure_client(benchmark::State &state, pid_t client, DamageWatch &watch,
                    const std::string &served_display, pid_t server, const UpdateCount &server_updates) {
    // Present only during the moving phase; destroying it stops the painting and leaves the last
    // frame standing on the display.
    std::optional<ScreenPainter> painter;
    const auto read = [&] {
        Totals now;
        now.source_frames = painter ? painter->frames() : 0;
        now.shown = watch.marks().changes();
        now.updates = watch.reports();
        now.client_cpu = process_cpu_seconds(client);
        now.server_cpu = process_cpu_seconds(server);
        if (server_updates) now.server_updates = server_updates();
        return now;
    };
    for (auto _ : state) {
        painter.emplace(served_display);
        // Until the client shows the moving picture (it may still be connecting), then a little more.
        const auto give_up = Clock::now() + CONNECT_LIMIT;
        while (watch.marks().changes() < 3 && Clock::now() < give_up) watch.run_for(100ms);
        // If the picture never moved before the limit, the measurement goes on all the same and
        // ends with few or no frames shown.
        watch.run_for(WARM_UP);
        const Totals start = read();
        watch.run_for(MEASURE);
        const Totals end = read();
        painter.reset();
        // Lets frames still under way arrive, so that they do not count towards the still phase.
        watch.run_for(SETTLE);
        const Totals still_start = read();
        watch.run_for(MEASURE);
        const Totals still_end = read();

        // Frames shown are changes of the squares, not damage reports, since one frame may be
        // drawn in several pieces.
        const double seconds = seconds_between(start, end), shown = double(end.shown - start.shown);
        state.counters["source_fps"] = double(end.source_frames - start.source_frames) / seconds;
        state.counters["fps"] = shown / seconds;
        state.counters["updates_per_s"] = double(end.updates - start.updates) / seconds;
        // CPU seconds per second of wall time: 2.5 s used in 5 s is half a core.
        state.counters["server_cores"] = (end.server_cpu - start.server_cpu) / seconds;
        // With 1.5 s of CPU time over 300 frames this is 5 ms. It is 0 when no frame was shown,
        // which avoids a division by zero.
        state.counters["cpu_ms_per_frame"] = shown ? (end.client_cpu - start.client_cpu) * 1e3 / shown : 0;
        const double still_seconds = seconds_between(still_start, still_end);
        state.counters["still_cores"] = (still_end.client_cpu - still_start.client_cpu) / still_seconds;
        state.counters["still_updates_per_s"] =
            double(still_end.updates - still_start.updates) / still_seconds;
        state.counters["still_server_cores"] =
            (still_end.server_cpu - still_start.server_cpu) / still_seconds;
        // The callback is optional; without it these counters are absent instead of being 0.
        if (server_updates) {
            const double sent = double(still_end.server_updates.sent - still_start.server_updates.sent);
            const double received =
                double(still_end.server_updates.received - still_start.server_updates.received);
            state.counters["still_server_updates_per_s"] = sent / still_seconds;
            state.counters["still_received_updates_per_s"] = received / still_seconds;
            state.counters["still_cpu_ms_per_update"] =
                received ? (still_end.client_cpu - still_start.client_cpu) * 1e3 / received : 0;
        }
        state.counters["rss_mb"] = rss_mib(client);
    }
}

// Watches no window and paints nothing: it only compares the CPU time at both ends of a sleep, for
// a client left alone.
void measure_resting(benchmark::State &state, pid_t client, std::chrono::seconds settle) {
    for (auto _ : state) {
        std::this_thread::sleep_for(settle);
        const double cpu = process_cpu_seconds(client);
        std::this_thread::sleep_for(MEASURE);
        state.counters["still_cores"] =
            (process_cpu_seconds(client) - cpu) / std::chrono::duration<double>(MEASURE).count();
        state.counters["rss_mb"] = rss_mib(client);
    }
}

// The window is the served size plus the sidebar and the tab bar, which leaves the session exactly
// the served size. The screen is as large as the window, so the window covers it completely.
Program::Program(const std::filesystem::path &home, Size served, const std::string &build)
    : home_(home),
      window_size_{SIDEBAR + served.width, TAB_BAR + served.height},
      screen_(window_size_.width, window_size_.height),
      process_({build.empty() ? std::string(PROGRAM) : build},
               {{"DISPLAY", screen_.display()},
                {"HOME", home.string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
                // No session bus: the secret service is not asked, passwords stay local.
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}},
               home / "program.log"),
      x_(open_display(screen_.display())) {
    Display *x = display_of(x_);
    window_ =
        wait_for_window(x, process_, [](const WindowFacts &window) { return window.title == "Quintaris"; });
    if (!window_) {
        XCloseDisplay(x);
        throw std::runtime_error("the program showed no window: " + log());
    }
    // The window may still be settling its own size: it is resized until it keeps this one.
    const auto give_up = Clock::now() + CONNECT_LIMIT;
    // The size and place must hold for 10 checks in a row, about a second; one mismatch starts the
    // count again. Clicks use screen coordinates and pixels are read in window coordinates, and
    // the two agree only with the window at 0, 0. When the limit passes, the window is used as it
    // is.
    for (int kept = 0; kept < 10 && Clock::now() < give_up; std::this_thread::sleep_for(100ms)) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(x, window_, &attributes);
        if (attributes.x == 0 && attributes.y == 0 && attributes.width == window_size_.width &&
            attributes.height == window_size_.height) {
            ++kept;
            continue;
        }
        kept = 0;
        XMoveResizeWindow(x, window_, 0, 0, unsigned(window_size_.width), unsigned(window_size_.height));
        XSync(x, False);
    }
}

Program::~Program() { XCloseDisplay(display_of(x_)); }

// Runs the program once on this home so that its database exists, and lets it go out of scope
// before sqlite3 writes to the file.
void Program::store(const std::filesystem::path &home, const std::string &sql) {
    { Program first(home); }
    const auto store = home / "data" / "quintaris" / "rdp_state.db";
    if (peers::run({"sqlite3", store.string(), sql}) != 0)
        throw std::runtime_error("could not store the connections in " + store.string());
}

namespace {

// Window coordinates at any size of the window: the inspector's password field (a distance from the
// window's right edge), and a point of the certificate prompt's Connect button beside its label (a
// distance from the window's centre).
constexpr int PASSWORD_FROM_RIGHT = 200, PASSWORD_Y = 414;
constexpr int TRUST_FROM_CENTRE_X = 144, TRUST_FROM_CENTRE_Y = 152;
constexpr long BUTTON_BLUE = 0x0a84ff;

}  // namespace

std::string Program::rdp_entry_sql(unsigned short port, const std::string &security, const std::string &user,
                                   bool clipboard, const std::string &resolution) {
    return "INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position, protocol, "
           "security_protocol, ip, port, username, resolution, enable_clipboard, enable_audio) VALUES (1, "
           "'Lab desktop', 0, 0, 0, -1, 1, 'RDP', '" +
           security + "', '127.0.0.1', '" + std::to_string(port) + "', '" + user + "', '" + resolution +
           "', " + (clipboard ? "1" : "0") + ", 0);";
}

// The second insert refers to the first by id 1, so the two numbers have to stay the same.
std::string Program::vnc_entry_sql(unsigned short port) {
    return "INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position, protocol, ip, "
           "port, enable_clipboard) VALUES (1, 'Lab screen', 0, 0, 0, -1, 1, 'VNC', '127.0.0.1', '" +
           std::to_string(port) +
           "', 0); INSERT INTO server_vnc (server_id, security_mode, view_only, shared_session, color_depth) "
           "VALUES (1, 'Standard', 0, 1, 'TrueColor');";
}

bool Program::connect_first_entry(const std::string &password) const {
    open_first_entry();
    click(window_size_.width - PASSWORD_FROM_RIGHT, PASSWORD_Y);
    // Selects what the field already holds, so that the typed password replaces it.
    xdotool({"key", "ctrl+a"});
    xdotool({"type", password});
    click_connect();
    // In a window of 2000 x 1000 this is the point 1144, 652.
    const int trust_x = window_size_.width / 2 + TRUST_FROM_CENTRE_X,
              trust_y = window_size_.height / 2 + TRUST_FROM_CENTRE_Y;
    if (!wait_for_colour(trust_x, trust_y, BUTTON_BLUE)) return false;
    click(trust_x, trust_y);
    // Says that the certificate prompt was answered, not that the session is up; callers wait for
    // that themselves.
    return true;
}

void Program::xdotool(std::vector<std::string> arguments) const {
    // xdotool acts on the display named in its environment, here the program's screen and not that
    // of whoever runs the benchmark.
    arguments.insert(arguments.begin(), {"env", "DISPLAY=" + screen_.display(), "xdotool"});
    peers::run(arguments);
}

void Program::click(int x, int y) const {
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool Program::wait_for_colour(int x, int y, long colour, bool shown) const {
    const auto give_up = Clock::now() + CONNECT_LIMIT;
    while (Clock::now() < give_up) {
        // With `shown` false this waits for the colour to go away. An unreadable pixel is -1,
        // matches no colour and so counts as gone.
        if ((pixel_at(x, y) == colour) == shown) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void Program::click_connect() const {
    // CONNECT_X and CONNECT_Y apply to a window of PROGRAM_WIDTH x PROGRAM_HEIGHT. The distances
    // to the right and bottom edges are what is kept at other sizes.
    click(window_size_.width - (PROGRAM_WIDTH - CONNECT_X),
          window_size_.height - (PROGRAM_HEIGHT - CONNECT_Y));
}

void Program::open_first_entry() const {
    click(ENTRY_X, ENTRY_Y);
    // Gives the window time to show the entry before the next click relies on its fields.
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

void Program::park_pointer() const {
    xdotool({"mousemove", std::to_string(window_size_.width - 1), std::to_string(window_size_.height - 1)});
}

void Program::measure(benchmark::State &state, const std::string &served_display, pid_t server,
                      const UpdateCount &server_updates) const {
    // Moved before the watch exists, so that the drawing it causes is not counted from the start.
    park_pointer();
    DamageWatch watch(display(), window(), SIDEBAR, TAB_BAR);
    measure_client(state, pid(), watch, served_display, server, server_updates);
    // No frames in the moving phase means the other figures describe a client that showed nothing,
    // so the run is reported as failed, with the log.
    if (state.counters["fps"] == 0) state.SkipWithError(("the program showed no frame: " + log()).c_str());
}

long Program::pixel_at(int x, int y) const {
    XImage *image = XGetImage(display_of(x_), window_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    // Keeps the 24 colour bits and drops what the server may hold above them, so results compare
    // directly with constants such as BUTTON_BLUE.
    const long pixel = long(XGetPixel(image, 0, 0) & 0xffffff);
    XDestroyImage(image);
    return pixel;
}

void measure_empty_window(benchmark::State &state, Size served) {
    try {
        const peers::TempDir home;
        const Program program(home.path(), served);
        measure_resting(state, program.pid(), SETTLE);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

std::vector<std::string> vncviewer_full_screen(unsigned short port) {
    // The double colon makes the number a port; after a single one vncviewer may take it as a
    // display number.
    return {"vncviewer", "-SecurityTypes=None", "-FullScreen", "-Shared",
            "127.0.0.1::" + std::to_string(port)};
}

std::unique_ptr<peers::Process> start_xfreerdp3_on_xrdp(const peers::Xrdp &server, const std::string &display,
                                                        const std::filesystem::path &home) {
    // The certificate option keeps the client from stopping at a question nobody would answer. The
    // caller owns the process, and `home` has to exist for its log.
    return std::make_unique<peers::Process>(
        std::vector<std::string>{"xfreerdp3", "/v:127.0.0.1:" + std::to_string(server.port()),
                                 "/u:" + server.user(), "/p:" + server.password(), "/sec:tls",
                                 "/size:1920x1080", "/bpp:32", "/network:lan", "/cert:ignore"},
        std::map<std::string, std::string>{
            {"DISPLAY", display}, {"HOME", home.string()}, {"XDG_CONFIG_HOME", (home / "config").string()}},
        home / "xfreerdp3.log");
}

}  // namespace frame_rate
