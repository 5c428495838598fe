// Frame rate and memory of two VNC clients, one after the other, against a TigerVNC Xvnc whose own
// screen the painter of frame_rate_probe.h repaints, at 1920x1080 and at 4096x2160: the Quintaris
// program itself (build/quintaris, connected through its own window as a person would) and
// TigerVNC's vncviewer, full screen. Each client runs on an Xvfb display of its own and shows the
// served screen at its natural size. Both get the server's default encodings and no security.
// The program's empty window is measured at each size too, so that what a session holds is its
// RSS less the empty window's.
//
// Each is measured as frame_rate_probe.h describes: while the served screen moves, then while it
// stays still. The counters are listed there; CPU time is the whole client process's for both.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/xvnc.h"

namespace {

using namespace frame_rate;

constexpr Size FULL_HD{1920, 1080}, UHD{4096, 2160};

// The Xvnc of this size, or null with `error` set; one at a time, the last one asked for. It keeps
// its size: the program would ask for its view's, smaller than the screen.
peers::Xvnc *vnc_server(Size size, std::string &error) {
    static std::unique_ptr<peers::Xvnc> server;
    static Size served;
    if (!server || served.width != size.width || served.height != size.height) {
        server.reset();
        server = std::make_unique<peers::Xvnc>(
            peers::XvncOptions{.geometry = std::to_string(size.width) + "x" + std::to_string(size.height),
                               .accept_desktop_size = false});
        served = size;
    }
    error = server->failure();
    return error.empty() ? server.get() : nullptr;
}

void empty_window(benchmark::State &state, Size size) { measure_empty_window(state, size); }

void quintaris_program(benchmark::State &state, Size size) {
    std::string error;
    peers::Xvnc *server = vnc_server(size, error);
    if (!server) return state.SkipWithError(("Xvnc: " + error).c_str());
    try {
        const peers::TempDir home;
        Program::store(home.path(), Program::vnc_entry_sql(server->port()));
        const Program program(home.path(), size);
        program.open_first_entry();
        program.click_connect();
        program.measure(state, server->display(), server->pid());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void vncviewer_client(benchmark::State &state, Size size) {
    std::string error;
    peers::Xvnc *server = vnc_server(size, error);
    if (!server) return state.SkipWithError(("Xvnc: " + error).c_str());
    if (peers::find_program("vncviewer").empty())
        return state.SkipWithError("vncviewer not found (package tigervnc-viewer)");
    try {
        ReferenceClient client(vncviewer_full_screen(server->port()), size);
        DamageWatch watch(client.display(), client.full_screen_window(), 0, 0);
        measure_client(state, client.pid(), watch, server->display(), server->pid());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void once(benchmark::internal::Benchmark *run) {
    run->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

}  // namespace

BENCHMARK_CAPTURE(empty_window, 1920x1080, FULL_HD)->Apply(once);
BENCHMARK_CAPTURE(quintaris_program, 1920x1080, FULL_HD)->Apply(once);
BENCHMARK_CAPTURE(vncviewer_client, 1920x1080, FULL_HD)->Apply(once);
BENCHMARK_CAPTURE(empty_window, 4096x2160, UHD)->Apply(once);
BENCHMARK_CAPTURE(quintaris_program, 4096x2160, UHD)->Apply(once);
BENCHMARK_CAPTURE(vncviewer_client, 4096x2160, UHD)->Apply(once);
