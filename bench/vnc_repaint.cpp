// CPU per update of two VNC clients on the pictures people look at, against one TigerVNC Xvnc at
// 1920x1080 that keeps its size, with an xclock ticking once a second: "busy", the background
// also changing colour ten times a second, "clock", only the clock, and "yes", an xterm over the
// whole screen scrolling the output of `yes` (over the clock). The Quintaris program
// (build/quintaris, connected through its own window as a person would) shows the desktop
// "scaled" to fit a view of 1124x680 (the picture 1124x632) and at its "natural" size;
// TigerVNC's vncviewer shows it full screen at its natural size, as people run it. Each client
// runs on an Xvfb display of its own, the program with the renderer it picks there (Qt Quick's
// software renderer).
//
// The counters are listed in repaint_probe.h. REPAINT_BENCH_OTHER_PROGRAM=PATH adds the same
// cases for another build of the program, to set a change beside what it replaces in one run;
// with --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true the clients take
// turns.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/xvnc.h"
#include "repaint_probe.h"

namespace {

using namespace frame_rate;

constexpr Size DESKTOP{1920, 1080}, SCALED_VIEW{1124, 680};
// Where the first tab's status mark, the VNC icon, shows its green.
constexpr int VNC_TAB_MARK_X = TAB_MARK_X + 1;

// The one Xvnc of the run with its clock, or null with `error` set.
peers::Xvnc *vnc_server(std::string &error) {
    static std::unique_ptr<peers::Xvnc> server;
    static std::unique_ptr<peers::Process> clock;
    if (!server) {
        server = std::make_unique<peers::Xvnc>(peers::XvncOptions{
            .geometry = std::to_string(DESKTOP.width) + "x" + std::to_string(DESKTOP.height),
            .accept_desktop_size = false});
        if (server->failure().empty()) clock = repaint::ticking_clock(server->display(), 900, 500);
    }
    error = server->failure();
    return error.empty() ? server.get() : nullptr;
}

// What the served screen shows while a client is measured.
enum class Picture { Busy, Clock, Yes };

// Measures the client while the served screen shows the picture.
void measure_picture(benchmark::State &state, const peers::Xvnc &server, Picture picture, pid_t client,
                     DamageWatch &watch) {
    std::optional<repaint::BackgroundCycler> background;
    if (picture == Picture::Busy) background.emplace(server.display(), 10);
    std::optional<peers::Process> terminal;
    // xterm's font is 6x13 pixels: 320 columns and 83 rows fill the screen.
    if (picture == Picture::Yes)
        terminal.emplace(std::vector<std::string>{"xterm", "-geometry", "320x83+0+0", "-e", "yes"},
                         std::map<std::string, std::string>{{"DISPLAY", server.display()}});
    repaint::measure_repaints(state, client, watch, picture == Picture::Clock ? MEASURE * 3 : MEASURE);
}

void quintaris_program(benchmark::State &state, Size view, Picture picture, const char *build) {
    std::string error;
    peers::Xvnc *server = vnc_server(error);
    if (!server) return state.SkipWithError(("Xvnc: " + error).c_str());
    try {
        const peers::TempDir home;
        Program::store(home.path(), Program::vnc_entry_sql(server->port()));
        const Program program(home.path(), view, build ? build : "");
        program.open_first_entry();
        program.click_connect();
        if (!program.wait_for_colour(VNC_TAB_MARK_X, TAB_MARK_Y, CONNECTED_GREEN))
            return state.SkipWithError(("the tab never connected: " + program.log()).c_str());
        program.park_pointer();
        DamageWatch watch(program.display(), program.window());
        measure_picture(state, *server, picture, program.pid(), watch);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void vncviewer_client(benchmark::State &state, Picture picture) {
    std::string error;
    peers::Xvnc *server = vnc_server(error);
    if (!server) return state.SkipWithError(("Xvnc: " + error).c_str());
    if (peers::find_program("vncviewer").empty())
        return state.SkipWithError("vncviewer not found (package tigervnc-viewer)");
    try {
        ReferenceClient client(vncviewer_full_screen(server->port()), DESKTOP);
        DamageWatch watch(client.display(), client.full_screen_window());
        measure_picture(state, *server, picture, client.pid(), watch);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void once(benchmark::internal::Benchmark *run) {
    run->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

void register_program(const std::string &name, const char *build) {
    once(benchmark::RegisterBenchmark((name + "/scaled/busy").c_str(), quintaris_program, SCALED_VIEW,
                                      Picture::Busy, build));
    once(benchmark::RegisterBenchmark((name + "/scaled/clock").c_str(), quintaris_program, SCALED_VIEW,
                                      Picture::Clock, build));
    once(benchmark::RegisterBenchmark((name + "/natural/busy").c_str(), quintaris_program, DESKTOP,
                                      Picture::Busy, build));
    once(benchmark::RegisterBenchmark((name + "/natural/yes").c_str(), quintaris_program, DESKTOP,
                                      Picture::Yes, build));
}

const bool REGISTERED = [] {
    register_program("quintaris", nullptr);
    if (const char *other = std::getenv("REPAINT_BENCH_OTHER_PROGRAM"); other && *other)
        register_program("quintaris_other", other);
    once(benchmark::RegisterBenchmark("vncviewer/natural/busy", vncviewer_client, Picture::Busy));
    once(benchmark::RegisterBenchmark("vncviewer/natural/clock", vncviewer_client, Picture::Clock));
    once(benchmark::RegisterBenchmark("vncviewer/natural/yes", vncviewer_client, Picture::Yes));
    return true;
}();

}  // namespace
