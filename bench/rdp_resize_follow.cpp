// How soon the remote desktop follows a window being resized: the Quintaris program (an "Adaptive"
// entry connected through its own window) beside xfreerdp3 `/dynamic-resolution`, each against an
// xrdp of its own, their windows resized by xdotool as a hand drags an edge.
//
// Storms: 30 sizes 333 ms apart (10 s), out and back as a hand moves, three times, each ending at
// another size. Drag: a new size every 50 ms for 20 s, sweeping out and back without a pause.
// The session's X display is watched from inside the session (xev on its root window), so every
// size it takes is timed as it arrives; both clients are measured the same way.
//
// Counters:
//   storm_s_1, storm_s_2, storm_s_3  from a storm's last resize to the session's display at the
//                                     desktop size the client's window shows (its view, for the
//                                     program: the window less the sidebar and the tab bar).
//   storm_s_mean, storm_s_max         of the three.
//   drag_sizes                        sizes the session's display took during the 20 s drag.
//   drag_still_s                      the longest time the display kept one size during the drag.
//   drag_end_s                        from the drag's last resize to the display at the final size.
//   alive                             1 when the client is still running and connected at the end.
// A run in which the desktop does not follow fails with both logs' ends.
//
// Run by hand: build/bench/rdp_resize_follow_bench (needs xrdp, xfreerdp3 from freerdp3-x11, xev
// from x11-utils). RESIZE_BENCH_OTHER_PROGRAM=PATH adds another build of the program as
// "other_build", to set a change beside what it changed in the same run; RESIZE_BENCH_SHOTS=DIR
// saves each client's screen after the storms and in the middle of the drag.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/xrdp.h"
#include "peers/xvfb.h"

namespace {

using namespace frame_rate;
using namespace std::chrono_literals;

constexpr auto FOLLOW_LIMIT = 30s;
// The desktop both clients start each run from.
constexpr Size START{1200, 800};

bool same(Size a, Size b) { return a.width == b.width && a.height == b.height; }

double seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// The size of the session's X display, as a program there sees it.
std::optional<Size> served_size(const peers::Xrdp &server) {
    const auto size = server.session_display_size();
    if (!size) return std::nullopt;
    return Size{int(size->first), int(size->second)};
}

// Every size the session's display takes, with the moment it was seen: xev in the session prints
// the root window's ConfigureNotify, read here through a FIFO as it is written.
class ServedSizeWatch {
public:
    ServedSizeWatch(const peers::Xrdp &server, const std::filesystem::path &dir) {
        // Opened for xev's output before it changes its user and namespaces.
        const auto fifo = dir / "xev.fifo";
        if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo.string());
        fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + fifo.string());
        std::vector<std::string> command = server.in_session();
        command.insert(command.end(),
                       {"stdbuf", "-oL", "xev", "-root", "-event", "structure", "-event", "property"});
        xev_.emplace(command, std::map<std::string, std::string>{}, fifo);
        reader_ = std::thread([this] { read(); });
        // A property set on the root window until xev tells of it: from then on xev sees every
        // change of size, and the size read now is where they start from.
        std::vector<std::string> mark = server.in_session();
        mark.insert(mark.end(),
                    {"xprop", "-root", "-f", "RESIZE_BENCH", "8s", "-set", "RESIZE_BENCH", "watched"});
        const auto give_up = Clock::now() + FOLLOW_LIMIT;
        while (!listening_ && Clock::now() < give_up) {
            peers::run(mark);
            for (int i = 0; i < 20 && !listening_; ++i) std::this_thread::sleep_for(50ms);
        }
        const auto initial = listening_ ? served_size(server) : std::nullopt;
        if (!initial) {
            stop_ = true;
            reader_.join();
            close(fd_);
            throw std::runtime_error("the session's display cannot be watched");
        }
        std::lock_guard lock(mutex_);
        changes_.push_back({*initial, Clock::now()});
    }
    ~ServedSizeWatch() {
        stop_ = true;
        reader_.join();
        xev_.reset();
        close(fd_);
    }
    ServedSizeWatch(const ServedSizeWatch &) = delete;
    ServedSizeWatch &operator=(const ServedSizeWatch &) = delete;

    struct Change {
        Size size;
        Clock::time_point at;
    };

    // When the display took `size` for the last time, once it has it; at `since` when it already
    // had it then; none when it does not get there within FOLLOW_LIMIT.
    std::optional<Clock::time_point> reached(Size size, Clock::time_point since) const {
        const auto give_up = Clock::now() + FOLLOW_LIMIT;
        do {
            {
                std::lock_guard lock(mutex_);
                if (same(changes_.back().size, size)) return std::max(changes_.back().at, since);
            }
            std::this_thread::sleep_for(5ms);
        } while (Clock::now() < give_up);
        return std::nullopt;
    }
    std::vector<Change> changes() const {
        std::lock_guard lock(mutex_);
        return changes_;
    }

private:
    void read() {
        static const std::regex CONFIGURED(R"(width (\d+), height (\d+))");
        std::string pending;
        char buffer[4096];
        while (!stop_) {
            pollfd wanted{fd_, POLLIN, 0};
            if (poll(&wanted, 1, 50) <= 0) continue;
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            const auto at = Clock::now();
            pending.append(buffer, size_t(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string line = pending.substr(0, end);
                if (line.rfind("PropertyNotify", 0) == 0) listening_ = true;
                std::smatch found;
                if (!std::regex_search(line, found, CONFIGURED)) continue;
                const Size size{std::stoi(found[1]), std::stoi(found[2])};
                std::lock_guard lock(mutex_);
                if (!changes_.empty() && !same(size, changes_.back().size)) changes_.push_back({size, at});
            }
        }
    }

    int fd_ = -1;
    std::optional<peers::Process> xev_;
    mutable std::mutex mutex_;
    std::vector<Change> changes_;
    std::atomic<bool> stop_{false}, listening_{false};
    std::thread reader_;
};

// A client's window, resized through xdotool on its display; its desktop is the window less
// `frame` (what the client shows around the remote desktop).
class ClientWindow {
public:
    ClientWindow(std::string name, std::string display, unsigned long window, Size frame)
        : name_(std::move(name)), display_(std::move(display)), window_(window), frame_(frame) {}

    // Resizes the window so that the desktop it shows has `desktop` size; returns once done.
    void show(Size desktop) const {
        peers::run({"env", "DISPLAY=" + display_, "xdotool", "windowsize", std::to_string(window_),
                    std::to_string(desktop.width + frame_.width),
                    std::to_string(desktop.height + frame_.height)});
    }

    // Saves what the client's display shows as DIR/<client>-<moment>.png when RESIZE_BENCH_SHOTS
    // names a directory.
    void shoot(const std::string &moment) const {
        const char *dir = std::getenv("RESIZE_BENCH_SHOTS");
        if (!dir || !*dir) return;
        peers::run({"import", "-display", display_, "-window", "root",
                    (std::filesystem::path(dir) / (name_ + "-" + moment + ".png")).string()});
    }

private:
    std::string name_;
    std::string display_;
    unsigned long window_;
    Size frame_;
};

// Resizes `count` times, one size every `spacing`, from `from` by steps of `step` that turn back
// as a hand does (1, 2, 3, 4, 3, 2, 1, 0, 1, ... for a period of 8). Returns the last size and
// when it was asked for.
std::pair<Size, Clock::time_point> drag(const ClientWindow &window, Size from, int count,
                                        Clock::duration spacing, Size step, int period = 8) {
    const auto start = Clock::now();
    Size size = from;
    Clock::time_point done = start;
    for (int i = 1; i <= count; ++i) {
        const int phase = i % period, half = period / 2, reach = phase <= half ? phase : period - phase;
        // A little wider on each way back and each turn, so that no size comes twice: a desktop
        // that lags behind never shows the last size early by having kept an earlier one.
        const int apart = 4 * (i / period) + (phase > half ? 2 : 0);
        size = {from.width + step.width * reach + apart, from.height + step.height * reach};
        // From before xdotool starts: the time it takes to start counts against the client.
        done = Clock::now();
        window.show(size);
        std::this_thread::sleep_until(start + spacing * i);
    }
    return {size, done};
}

// What is watched of a client besides its window.
struct ClientWatch {
    // Still running and connected.
    std::function<bool()> alive;
    // The end of its log.
    std::function<std::string()> log_tail;
};

// The last lines of `text`.
std::string tail_of(const std::string &text, size_t lines) {
    size_t at = text.size();
    for (size_t found = 0; at > 0 && found <= lines; --at)
        if (text[at - 1] == '\n') ++found;
    return text.substr(at);
}

// The program's own lines of its log, without FreeRDP's.
std::string program_lines(const std::string &log) {
    std::string own;
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string_view line(log.data() + at, end - at);
        if (line.find(" com.freerdp.") == std::string_view::npos) own.append(line).append("\n");
    }
    return own;
}

// Something for the session's desktop to show, the same for every client: a coloured root and a
// terminal that keeps drawing. It runs as long as the value lives.
std::unique_ptr<peers::Process> desktop_content(const peers::Xrdp &server) {
    std::vector<std::string> root = server.in_session();
    root.insert(root.end(), {"xsetroot", "-solid", "#3366cc"});
    peers::run(root);
    std::vector<std::string> terminal = server.in_session();
    terminal.insert(terminal.end(), {"xterm", "-geometry", "100x30+40+40", "-e", "top", "-d", "0.5"});
    return std::make_unique<peers::Process>(terminal);
}

// The storms and the drag, measured on the session's display.
void measure_following(benchmark::State &state, const ClientWindow &window, const ServedSizeWatch &served,
                       const peers::Xrdp &server, const ClientWatch &client) {
    const auto fail = [&](const std::string &what) {
        const Size now = served.changes().back().size;
        state.SkipWithError((what + "; the client is " + (client.alive() ? "connected" : "not connected") +
                             ", the session's display is " + std::to_string(now.width) + "x" +
                             std::to_string(now.height) + "\nthe client's log:\n" + client.log_tail() +
                             "\nxrdp's log:\n" + server.log_tail(10))
                                .c_str());
    };
    for (auto _ : state) {
        window.show(START);
        if (!served.reached(START, Clock::now())) return fail("the desktop never took its start size");
        std::this_thread::sleep_for(2s);

        Size size = START;
        double total = 0, longest = 0;
        const Size steps[] = {{-24, -14}, {30, 18}, {-18, 22}};
        for (size_t storm = 0; storm < std::size(steps); ++storm) {
            const auto [last, at] = drag(window, size, 30, 333ms, steps[storm]);
            const auto reached = served.reached(last, at);
            if (!reached) return fail("storm " + std::to_string(storm + 1) + ": the desktop did not follow");
            const double took = seconds(*reached - at);
            state.counters["storm_s_" + std::to_string(storm + 1)] = took;
            total += took;
            longest = std::max(longest, took);
            size = last;
            std::this_thread::sleep_for(2s);
        }
        window.shoot("after-storms");
        state.counters["storm_s_mean"] = total / double(std::size(steps));
        state.counters["storm_s_max"] = longest;

        // 20 s at 20 sizes a second, 1.6 s out and 1.6 s back, 128 px out at the most.
        const auto began = Clock::now();
        std::thread midway([&] {
            std::this_thread::sleep_for(10s);
            window.shoot("mid-drag");
        });
        const auto [last, at] = drag(window, size, 400, 50ms, {-4, -2}, 64);
        midway.join();
        const auto reached = served.reached(last, at);
        if (!reached) return fail("the drag: the desktop did not follow");
        state.counters["drag_end_s"] = seconds(*reached - at);
        int sizes = 0;
        Clock::time_point held_since = began;
        double still = 0;
        for (const auto &change : served.changes()) {
            if (change.at <= began || change.at > at) continue;
            ++sizes;
            still = std::max(still, seconds(change.at - held_since));
            held_since = change.at;
        }
        state.counters["drag_sizes"] = sizes;
        state.counters["drag_still_s"] = std::max(still, seconds(at - held_since));
        state.counters["alive"] = client.alive() ? 1 : 0;
    }
}

void quintaris_program(benchmark::State &state, const std::string &build) {
    try {
        const peers::Xrdp server;
        const peers::TempDir home;
        Program::store(home.path(),
                       Program::rdp_entry_sql(server.port(), "TLS", server.user(), false, "Adaptive"));
        const Program program(home.path(), {}, build);
        if (!program.connect_first_entry(server.password()))
            return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
        if (!server.session_display(CONNECT_LIMIT))
            return state.SkipWithError(("the session never started: " + program.log()).c_str());
        const ServedSizeWatch served(server, home.path());
        const auto content = desktop_content(server);
        program.park_pointer();
        const ClientWindow window(build.empty() ? "quintaris" : "other_build", program.display(),
                                  program.window(), {SIDEBAR, TAB_BAR});
        // A session that ended leaves the xrdp session running: the tab's mark tells.
        measure_following(state, window, served, server,
                          {[&] { return program.pixel_at(TAB_MARK_X, TAB_MARK_Y) == CONNECTED_GREEN; },
                           [&] { return tail_of(program_lines(program.log()), 30); }});
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void xfreerdp3_client(benchmark::State &state) {
    if (peers::find_program("xfreerdp3").empty())
        return state.SkipWithError("xfreerdp3 not found (package freerdp3-x11)");
    try {
        const peers::Xrdp server;
        const peers::Xvfb screen(PROGRAM_WIDTH, PROGRAM_HEIGHT);
        const peers::TempDir home;
        peers::Process client({"xfreerdp3", "/v:127.0.0.1:" + std::to_string(server.port()),
                               "/u:" + server.user(), "/p:" + server.password(), "/sec:tls",
                               "/size:" + std::to_string(START.width) + "x" + std::to_string(START.height),
                               "/dynamic-resolution", "/bpp:32", "/network:lan", "/cert:ignore"},
                              {{"DISPLAY", screen.display()},
                               {"HOME", home.path().string()},
                               {"XDG_CONFIG_HOME", (home.path() / "config").string()}},
                              home.path() / "xfreerdp3.log");
        const unsigned long id = wait_for_window(screen.display(), client, [](const WindowFacts &window) {
            return window.title.find("FreeRDP") != std::string::npos;
        });
        if (!id || !server.session_display(CONNECT_LIMIT))
            return state.SkipWithError(
                ("xfreerdp3 showed no session: " + read_text(home.path() / "xfreerdp3.log").substr(0, 2000))
                    .c_str());
        const ServedSizeWatch served(server, home.path());
        const auto content = desktop_content(server);
        const ClientWindow window("xfreerdp3", screen.display(), id, {0, 0});
        measure_following(state, window, served, server,
                          {[&] { return client.running(); },
                           [&] { return tail_of(read_text(home.path() / "xfreerdp3.log"), 30); }});
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void this_build(benchmark::State &state) { quintaris_program(state, {}); }

void other_build(benchmark::State &state) {
    const char *build = std::getenv("RESIZE_BENCH_OTHER_PROGRAM");
    if (!build || !*build) return state.SkipWithError("RESIZE_BENCH_OTHER_PROGRAM names no program");
    quintaris_program(state, build);
}

}  // namespace

BENCHMARK(xfreerdp3_client)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(this_build)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(other_build)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
