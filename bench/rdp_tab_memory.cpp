// Memory, threads and descriptors of each added RDP session, the Quintaris program's and
// xfreerdp3's, against one FreeRDP shadow server with a ticking clock (the server sends the clock's
// changes, 20-26 updates a second), at 1024x768 and at 1920x1080. The program (build/quintaris, connected
// through its own window as a person would) opens TABS tabs of the one entry, one after the other; xfreerdp3
// runs TABS processes, one a session, on one display. Each session is measured once it has shown
// its picture for SETTLE.
//
// Counters (k is the number of sessions):
//   rss_mb_0, rss_mb_1, rss_mb_N   the program's VmRSS, MiB, with no tab, one and TABS tabs; for
//                                  xfreerdp3 the sum over its processes (rss_mb_0 is not measured).
//   pss_mb_1, pss_mb_N             the same as proportional set sizes (/proc/PID/smaps_rollup): what
//                                  the processes hold between them, the libraries they share counted once.
//   mb_per_tab                     (rss_mb_N - rss_mb_1) / (TABS - 1): what each added session holds.
//   pss_mb_per_tab                 the same by PSS: for xfreerdp3, what one more session process
//                                  costs beside the others.
//   first_tab_mb                   rss_mb_1 - rss_mb_0 (the program only: FreeRDP and its codecs are
//                                  loaded with the first session).
//   threads_per_tab, fds_per_tab   added threads and descriptors per added session.
//   cpu_ms_per_s_N                 CPU time per second of all sessions together with TABS open.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/process_counts.h"
#include "peers/rdp_shadow.h"
#include "peers/xvfb.h"

namespace {

using namespace frame_rate;
using namespace std::chrono_literals;

constexpr int TABS = 6;
constexpr auto SETTLE = 5s;
constexpr auto CPU_WINDOW = 10s;

// The desktop's size: the benchmark's two arguments.
Size size_of(const benchmark::State &state) { return {int(state.range(0)), int(state.range(1))}; }

std::string size_text(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The one shadow server of the run at `size` (the next size's replaces it), or null with `error` set.
peers::RdpShadow *shadow_server(Size size, std::string &error) {
    static std::unique_ptr<peers::RdpShadow> server;
    if (server && server->options().width == size.width && server->options().height == size.height)
        return server.get();
    server.reset();
    try {
        server = std::make_unique<peers::RdpShadow>(
            peers::RdpShadow::Options{.width = size.width, .height = size.height});
    } catch (const std::exception &e) {
        error = e.what();
    }
    return server.get();
}

// What a set of processes holds between them.
struct Holding {
    double rss = 0, pss = 0;
    double threads = 0, fds = 0;
};

Holding holding_of(const std::vector<pid_t> &pids) {
    Holding total;
    for (pid_t pid : pids) {
        total.rss += rss_mib(pid);
        total.pss += pss_mib(pid);
        total.threads += double(peers::threads_of(pid));
        total.fds += double(peers::descriptors_of(pid));
    }
    return total;
}

double cpu_seconds_of(const std::vector<pid_t> &pids) {
    double total = 0;
    for (pid_t pid : pids) total += process_cpu_seconds(pid);
    return total;
}

// Reports the counters from what the processes held with one session and with TABS, and measures
// their CPU time with TABS.
void report(benchmark::State &state, const Holding &one, const std::vector<pid_t> &pids) {
    const Holding all = holding_of(pids);
    const double cpu = cpu_seconds_of(pids);
    std::this_thread::sleep_for(CPU_WINDOW);
    state.counters["cpu_ms_per_s_N"] =
        (cpu_seconds_of(pids) - cpu) * 1000 / std::chrono::duration<double>(CPU_WINDOW).count();
    state.counters["rss_mb_1"] = one.rss;
    state.counters["rss_mb_N"] = all.rss;
    state.counters["pss_mb_1"] = one.pss;
    state.counters["pss_mb_N"] = all.pss;
    state.counters["mb_per_tab"] = (all.rss - one.rss) / (TABS - 1);
    state.counters["pss_mb_per_tab"] = (all.pss - one.pss) / (TABS - 1);
    state.counters["threads_per_tab"] = (all.threads - one.threads) / (TABS - 1);
    state.counters["fds_per_tab"] = (all.fds - one.fds) / (TABS - 1);
}

std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// Waits up to CONNECT_LIMIT until the program's log tells of `tabs` connected sessions.
bool wait_for_sessions(const Program &program, std::size_t tabs) {
    const auto give_up = Clock::now() + CONNECT_LIMIT;
    while (count_of(program.log(), " connected to 127.0.0.1:") < tabs)
        if (Clock::now() > give_up)
            return false;
        else
            std::this_thread::sleep_for(100ms);
    return true;
}

void quintaris_tabs(benchmark::State &state) {
    const Size size = size_of(state);
    std::string error;
    peers::RdpShadow *server = shadow_server(size, error);
    if (!server) return state.SkipWithError(("shadow server: " + error).c_str());
    try {
        const peers::TempDir home;
        Program::store(home.path(),
                       Program::rdp_entry_sql(server->port(), "NLA", "user", false, size_text(size)));
        const Program program(home.path());
        for (auto _ : state) {
            std::this_thread::sleep_for(SETTLE);
            state.counters["rss_mb_0"] = rss_mib(program.pid());
            Holding one;
            for (int tab = 1; tab <= TABS; ++tab) {
                if (!program.connect_first_entry("password"))
                    return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
                if (!wait_for_sessions(program, std::size_t(tab)))
                    return state.SkipWithError(
                        ("tab " + std::to_string(tab) + " never connected: " + program.log()).c_str());
                program.park_pointer();
                std::this_thread::sleep_for(SETTLE);
                if (tab == 1) one = holding_of({program.pid()});
            }
            state.counters["first_tab_mb"] = one.rss - state.counters["rss_mb_0"];
            report(state, one, {program.pid()});
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void xfreerdp3_sessions(benchmark::State &state) {
    const Size size = size_of(state);
    std::string error;
    peers::RdpShadow *server = shadow_server(size, error);
    if (!server) return state.SkipWithError(("shadow server: " + error).c_str());
    if (peers::find_program("xfreerdp3").empty())
        return state.SkipWithError("xfreerdp3 not found (package freerdp3-x11)");
    try {
        const peers::TempDir home;
        // One display a session, as each shows its own window.
        std::vector<std::unique_ptr<peers::Xvfb>> screens;
        std::vector<std::unique_ptr<peers::Process>> clients;
        std::vector<pid_t> pids;
        for (auto _ : state) {
            Holding one;
            for (int session = 1; session <= TABS; ++session) {
                screens.push_back(std::make_unique<peers::Xvfb>(size.width, size.height));
                const auto log = home.path() / ("xfreerdp3-" + std::to_string(session) + ".log");
                // What the program offers: H.264 as AVC420, 32 bits on a LAN link. Loopback
                // throw-away server: its certificate is not checked.
                clients.push_back(std::make_unique<peers::Process>(
                    std::vector<std::string>{"xfreerdp3", "/v:127.0.0.1:" + std::to_string(server->port()),
                                             "/u:user", "/p:password", "/sec:nla", "/size:" + size_text(size),
                                             "/bpp:32", "/gfx:AVC420", "/network:lan", "/cert:ignore"},
                    std::map<std::string, std::string>{
                        {"DISPLAY", screens.back()->display()},
                        {"HOME", home.path().string()},
                        {"XDG_CONFIG_HOME", (home.path() / "config").string()}},
                    log));
                pids.push_back(clients.back()->pid());
                if (!wait_for_window(screens.back()->display(), *clients.back(), full_screen))
                    return state.SkipWithError(("xfreerdp3 session " + std::to_string(session) +
                                                " showed no window: " + read_text(log).substr(0, 2000))
                                                   .c_str());
                std::this_thread::sleep_for(SETTLE);
                if (session == 1) one = holding_of(pids);
            }
            report(state, one, pids);
        }
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

}  // namespace

BENCHMARK(quintaris_tabs)
    ->Args({1024, 768})
    ->Args({WIDTH, HEIGHT})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(xfreerdp3_sessions)
    ->Args({1024, 768})
    ->Args({WIDTH, HEIGHT})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
