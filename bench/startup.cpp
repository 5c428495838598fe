// A fresh start of Quintaris beside a fresh start of Remmina (Debian's `remmina` with its RDP, VNC
// and secret plug-ins, as a user installs it) and of a minimal Qt Quick window of the benchmark's
// own (bench/minimal_window: one Window with a Rectangle and a Text) drawn by the renderer the
// program picks on the same kind of display. Each start gets a new home (no store, no settings)
// and an Xvfb display of its own, and the three are started in turn, in a random order, so that
// they share whatever load the machine has; every client first starts once unmeasured, so that
// all three start from a warm file cache. The program starts with crash reporting switched off
// by the environment, so that its window is the empty main window without the consent question.
//
// The time runs from the client's exec to its first drawn frame, found the same way for all
// three (first_frame_watch.h): its main window is mapped and shows more than one colour.
//
// Counters (each the figure of one start; the aggregates give mean, median and spread):
//   mapped_s    from exec until the main window was mapped.
//   drawn_s     from exec until its first drawn frame (the benchmark's own time).
//   still_s     from exec until the window last changed before it stayed unchanged for 2 s.
//   cpu_s       CPU time (user + system) of the client until its first frame was seen.
//   rss_mb      the client's resident memory (VmRSS) 1 s after its window stood still for 2 s:
//               what the empty window holds.
//   libraries   the shared objects mapped into the client then.
//   load_avg    the machine's one-minute load average as the start began.
//
// Run by hand: build/bench/startup_bench (needs xvfb, remmina and its plug-ins from
// scripts/install-deps.sh). STARTUP_BENCH_SHOTS=DIR saves each window as DIR/<client>.png once it
// stood still; STARTUP_BENCH_OTHER_PROGRAM=PATH adds another build of the program as the client
// "other_build", to set a change beside what it changed in the same run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "first_frame_watch.h"
#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/xvfb.h"

namespace {

using namespace std::chrono_literals;
using startup_bench::Clock;

constexpr auto START_LIMIT = 60s;
constexpr auto QUIET = 2s, STILL_LIMIT = 20s, REST = 1s;

struct Client {
    std::string name;
    std::vector<std::string> argv;
    std::map<std::string, std::string> environment;
};

// The renderer the program picked on an Xvfb display ("software" for Qt Quick's software scene
// graph), found by its first, unmeasured start.
std::string PROGRAM_RENDERER;

Client quintaris() { return {"quintaris", {QUINTARIS_PROGRAM}, {{"TERVIK_DISABLE_CRASH_REPORTS", "1"}}}; }

Client remmina() { return {"remmina", {"remmina"}, {}}; }

// Another build of the program (STARTUP_BENCH_OTHER_PROGRAM), to set a change beside what it
// changed in the same run.
Client other_build() {
    Client client = quintaris();
    client.name = "other_build";
    client.argv = {std::getenv("STARTUP_BENCH_OTHER_PROGRAM")};
    return client;
}

Client minimal_window() {
    Client client{"minimal_window", {MINIMAL_WINDOW_PROGRAM}, {}};
    if (!PROGRAM_RENDERER.empty()) client.environment["QT_QUICK_BACKEND"] = PROGRAM_RENDERER;
    return client;
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double load_average() {
    std::ifstream in("/proc/loadavg");
    double one_minute = 0;
    in >> one_minute;
    return one_minute;
}

// Distinct shared objects in /proc/PID/maps.
int mapped_libraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path != std::string::npos && line.find(".so", path) != std::string::npos)
            libraries.insert(line.substr(path));
    }
    return int(libraries.size());
}

// A home of the client's own with its per-user directories, as a new user has it.
std::map<std::string, std::string> fresh_home(const std::filesystem::path &home, const std::string &display) {
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    return {{"DISPLAY", display},
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            // No session bus, for every client alike: nothing is asked of a desktop's services.
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"GDK_BACKEND", "x11"}};
}

struct Start {
    double mapped_s = 0, drawn_s = 0, still_s = 0, cpu_s = 0, rss_mb = 0, load_avg = 0;
    int libraries = 0;
    std::string log;
};

void save_shot(const std::string &display, unsigned long window, const std::string &name) {
    const char *directory = std::getenv("STARTUP_BENCH_SHOTS");
    if (!directory || !*directory) return;
    std::ostringstream id;
    id << "0x" << std::hex << window;
    peers::run({"import", "-display", display, "-window", id.str(),
                (std::filesystem::path(directory) / (name + ".png")).string()});
}

// One fresh start of `client`; throws when it shows no window.
Start start_once(const Client &client) {
    peers::TempDir home;
    peers::Xvfb screen;
    auto environment = fresh_home(home.path(), screen.display());
    environment.insert(client.environment.begin(), client.environment.end());
    startup_bench::FirstFrameWatch watch(screen.display());
    Start start;
    start.load_avg = load_average();
    const auto log = home.path() / "client.log";
    const auto started = Clock::now();
    peers::Process process(client.argv, environment, log);
    const auto frame = watch.wait_for_first_frame(process, started + START_LIMIT);
    if (!frame) throw std::runtime_error(client.name + " showed no window: " + frame_rate::read_text(log));
    start.cpu_s = frame_rate::process_cpu_seconds(process.pid());
    const auto still = watch.wait_until_still(QUIET, frame->drawn + STILL_LIMIT);
    std::this_thread::sleep_for(REST);
    start.rss_mb = frame_rate::rss_mib(process.pid());
    start.libraries = mapped_libraries(process.pid());
    save_shot(screen.display(), frame->window, client.name);
    start.mapped_s = seconds(frame->mapped - started);
    start.drawn_s = seconds(frame->drawn - started);
    start.still_s = seconds(still - started);
    start.log = frame_rate::read_text(log);
    return start;
}

void BM_FreshStart(benchmark::State &state, Client (*make_client)()) {
    const Client client = make_client();
    if (peers::find_program(client.argv.front()).empty()) {
        state.SkipWithError((client.argv.front() + " is not installed (scripts/install-deps.sh)").c_str());
        return;
    }
    for (auto _ : state) {
        Start start;
        try {
            start = start_once(client);
        } catch (const std::exception &error) {
            state.SkipWithError(error.what());
            break;
        }
        state.SetIterationTime(start.drawn_s);
        state.counters["mapped_s"] = start.mapped_s;
        state.counters["drawn_s"] = start.drawn_s;
        state.counters["still_s"] = start.still_s;
        state.counters["cpu_s"] = start.cpu_s;
        state.counters["rss_mb"] = start.rss_mb;
        state.counters["libraries"] = start.libraries;
        state.counters["load_avg"] = start.load_avg;
    }
}

constexpr int REPETITIONS = 5;

void add(const char *name, Client (*make_client)()) {
    benchmark::RegisterBenchmark(name, BM_FreshStart, make_client)
        ->Iterations(1)
        ->Repetitions(REPETITIONS)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

bool other_build_named() {
    const char *program = std::getenv("STARTUP_BENCH_OTHER_PROGRAM");
    return program && *program;
}

// Starts each client once unmeasured; the program's start tells which renderer it picked.
void warm_up() {
    const Start program = start_once(quintaris());
    if (program.log.find("software renderer") != std::string::npos) PROGRAM_RENDERER = "software";
    if (!peers::find_program("remmina").empty()) start_once(remmina());
    if (other_build_named()) start_once(other_build());
    start_once(minimal_window());
}

}  // namespace

int main(int argc, char **argv) {
    // The clients take their turns in a random order unless the command line says otherwise.
    std::vector<char *> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    add("BM_FreshStart/quintaris", quintaris);
    add("BM_FreshStart/remmina", remmina);
    if (other_build_named()) add("BM_FreshStart/other_build", other_build);
    add("BM_FreshStart/minimal_window", minimal_window);
    try {
        warm_up();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
