// Speed and memory at 1920x1080 of two RDP clients, one after the other, against one FreeRDP
// shadow server on Xvfb: the Quintaris program itself (build/quintaris, connected through its own
// window as a person would) and FreeRDP's xfreerdp3, three times: offered what Quintaris offers
// (H.264 as AVC420), offered AVC444, and left to its own choice for the graphics pipeline. Each client runs
// on an Xvfb display of its own and shows the served desktop at its natural size. The program's empty window
// is measured too.
//
// Each is measured as frame_rate_probe.h describes: while the served screen moves, then while it
// stays still. The counters are listed there.
//
// Memory of an idle session on xrdp, the program's and xfreerdp3's, each in a session of its own
// at 1920x1080 on an xrdp of its own: once the session runs and has stood still for a while,
// `still_cores` is the client's CPU time per second and `rss_mb` its resident memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/rdp_shadow.h"
#include "peers/xrdp.h"
#include "peers/xvfb.h"

namespace {

using namespace frame_rate;

UpdateCounts counts_of(const peers::RdpShadow &server) {
    const peers::RdpShadow::Updates updates = server.updates();
    return {updates.sent, updates.acknowledged};
}

// The one shadow server of the run, or null with `error` set.
peers::RdpShadow *shadow_server(std::string &error) {
    static std::unique_ptr<peers::RdpShadow> server;
    static std::string start_error;
    if (!server && start_error.empty()) {
        try {
            server = std::make_unique<peers::RdpShadow>(peers::RdpShadow::Options{
                .width = WIDTH, .height = HEIGHT, .ticking_clock = false, .count_updates = true});
        } catch (const std::exception &e) {
            start_error = e.what();
        }
    }
    error = start_error;
    return server.get();
}

void quintaris_program(benchmark::State &state) {
    std::string error;
    peers::RdpShadow *server = shadow_server(error);
    if (!server) return state.SkipWithError(("shadow server: " + error).c_str());
    try {
        const peers::TempDir home;
        Program::store(home.path(), Program::rdp_entry_sql(server->port(), "NLA", "user"));
        const Program program(home.path());
        if (!program.connect_first_entry("password"))
            return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
        program.measure(state, server->display(), server->server_pid(),
                        [server] { return counts_of(*server); });
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

// Waits for the client's session on `server` to run, lets it stand still, then measures it.
void measure_idle_session(benchmark::State &state, const peers::Xrdp &server, pid_t client) {
    if (!server.session_display(CONNECT_LIMIT)) return state.SkipWithError("the xrdp session did not start");
    measure_resting(state, client, SETTLE * 3);
}

void quintaris_program_idle_on_xrdp(benchmark::State &state) {
    try {
        const peers::Xrdp server;
        const peers::TempDir home;
        Program::store(home.path(), Program::rdp_entry_sql(server.port(), "TLS", server.user()));
        const Program program(home.path());
        if (!program.connect_first_entry(server.password()))
            return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
        program.park_pointer();
        measure_idle_session(state, server, program.pid());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void xfreerdp3_idle_on_xrdp(benchmark::State &state) {
    if (peers::find_program("xfreerdp3").empty())
        return state.SkipWithError("xfreerdp3 not found (package freerdp3-x11)");
    try {
        const peers::Xrdp server;
        const peers::Xvfb screen(WIDTH, HEIGHT);
        const peers::TempDir home;
        const auto client = start_xfreerdp3_on_xrdp(server, screen.display(), home.path());
        measure_idle_session(state, server, client->pid());
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void empty_window(benchmark::State &state) { measure_empty_window(state); }

void xfreerdp3_client(benchmark::State &state, const char *gfx) {
    std::string error;
    peers::RdpShadow *server = shadow_server(error);
    if (!server) return state.SkipWithError(("shadow server: " + error).c_str());
    if (peers::find_program("xfreerdp3").empty())
        return state.SkipWithError("xfreerdp3 not found (package freerdp3-x11)");
    try {
        // 32 bits on a LAN link as Quintaris asks; `gfx` picks the graphics pipeline's codecs.
        // Loopback throw-away server: its certificate is not checked.
        ReferenceClient client(
            {"xfreerdp3", "/v:127.0.0.1:" + std::to_string(server->port()), "/u:user", "/p:password",
             "/sec:nla", "/size:1920x1080", "/bpp:32", gfx, "/network:lan", "/cert:ignore"},
            {WIDTH, HEIGHT});
        DamageWatch watch(client.display(), client.full_screen_window(), 0, 0);
        measure_client(state, client.pid(), watch, server->display(), server->server_pid(),
                       [server] { return counts_of(*server); });
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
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
BENCHMARK(quintaris_program_idle_on_xrdp)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(xfreerdp3_idle_on_xrdp)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
