// CPU of two RDP clients on a desktop that stands nearly still, with only an xclock ticking once a
// second, shown "scaled" (a window that does not match the desktop's fixed size) and at its
// "natural" size: the Quintaris program (build/quintaris, connected through its own window as a
// person would) and FreeRDP's xfreerdp3 at its natural size, offered what the program offers. Each
// client runs on an Xvfb display of its own, the program with the renderer it picks there (Qt
// Quick's software renderer).
//
// "shadow": FreeRDP's shadow server serving a 1024x768 display, which goes on sending updates of
// the still screen 20-26 times a second (the graphics pipeline, H.264); the program's view is 16
// pixels smaller each way when scaled. "xrdp": a 1920x1080 session on xrdp, which sends plain
// bitmaps of what changes, the clock once a second; the program's view is 1124x680 when scaled.
//
// The counters are listed in repaint_probe.h; against the shadow server also those of the updates
// each client acknowledged. REPAINT_BENCH_OTHER_PROGRAM=PATH adds the same cases for another build
// of the program, to set a change beside what it replaces in one run; with
// --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true the clients take turns.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "frame_rate_probe.h"
#include "peers/process.h"
#include "peers/rdp_shadow.h"
#include "peers/xrdp.h"
#include "repaint_probe.h"

namespace {

using namespace frame_rate;

constexpr Size SHADOW_DESKTOP{1024, 768}, SHADOW_SCALED_VIEW{1008, 752};
constexpr Size XRDP_DESKTOP{1920, 1080}, XRDP_SCALED_VIEW{1124, 680};

std::string size_text(Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// The one shadow server of the run, or null with `error` set.
peers::RdpShadow *shadow_server(std::string &error) {
    static std::unique_ptr<peers::RdpShadow> server;
    static std::string start_error;
    if (!server && start_error.empty()) {
        try {
            server = std::make_unique<peers::RdpShadow>(peers::RdpShadow::Options{
                .width = SHADOW_DESKTOP.width, .height = SHADOW_DESKTOP.height, .count_updates = true});
        } catch (const std::exception &e) {
            start_error = e.what();
        }
    }
    error = start_error;
    return server.get();
}

UpdateCounts counts_of(const peers::RdpShadow &server) {
    const peers::RdpShadow::Updates updates = server.updates();
    return {updates.sent, updates.acknowledged};
}

// The xclock of an xrdp session, once it runs.
std::unique_ptr<peers::Process> clock_in_session(const peers::Xrdp &server) {
    if (!server.session_display(CONNECT_LIMIT)) throw std::runtime_error("the xrdp session did not start");
    std::vector<std::string> command = server.in_session();
    command.insert(command.end(), {"xclock", "-update", "1", "-geometry", "120x120+900+500"});
    return std::make_unique<peers::Process>(command);
}

void quintaris_on_shadow(benchmark::State &state, Size view, const char *build) {
    std::string error;
    peers::RdpShadow *server = shadow_server(error);
    if (!server) return state.SkipWithError(("shadow server: " + error).c_str());
    try {
        const peers::TempDir home;
        Program::store(home.path(), Program::rdp_entry_sql(server->port(), "NLA", "user", false,
                                                           size_text(SHADOW_DESKTOP)));
        const Program program(home.path(), view, build ? build : "");
        if (!program.connect_first_entry("password"))
            return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
        if (!program.wait_for_colour(TAB_MARK_X, TAB_MARK_Y, CONNECTED_GREEN))
            return state.SkipWithError(("the tab never connected: " + program.log()).c_str());
        program.park_pointer();
        DamageWatch watch(program.display(), program.window());
        repaint::measure_repaints(state, program.pid(), watch, MEASURE,
                                  [server] { return counts_of(*server); });
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void xfreerdp3_on_shadow(benchmark::State &state) {
    std::string error;
    peers::RdpShadow *server = shadow_server(error);
    if (!server) return state.SkipWithError(("shadow server: " + error).c_str());
    if (peers::find_program("xfreerdp3").empty())
        return state.SkipWithError("xfreerdp3 not found (package freerdp3-x11)");
    try {
        // What the program asks for: 32 bits on a LAN link, H.264 as AVC420.
        ReferenceClient client({"xfreerdp3", "/v:127.0.0.1:" + std::to_string(server->port()), "/u:user",
                                "/p:password", "/sec:nla", "/size:" + size_text(SHADOW_DESKTOP), "/bpp:32",
                                "/gfx:AVC420", "/network:lan", "/cert:ignore"},
                               SHADOW_DESKTOP);
        DamageWatch watch(client.display(), client.full_screen_window());
        repaint::measure_repaints(state, client.pid(), watch, MEASURE,
                                  [server] { return counts_of(*server); });
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void quintaris_on_xrdp(benchmark::State &state, Size view, const char *build) {
    try {
        const peers::Xrdp server;
        const peers::TempDir home;
        Program::store(home.path(), Program::rdp_entry_sql(server.port(), "TLS", server.user(), false,
                                                           size_text(XRDP_DESKTOP)));
        const Program program(home.path(), view, build ? build : "");
        if (!program.connect_first_entry(server.password()))
            return state.SkipWithError(("no certificate prompt: " + program.log()).c_str());
        const auto clock = clock_in_session(server);
        if (!program.wait_for_colour(TAB_MARK_X, TAB_MARK_Y, CONNECTED_GREEN))
            return state.SkipWithError(("the tab never connected: " + program.log()).c_str());
        program.park_pointer();
        DamageWatch watch(program.display(), program.window());
        repaint::measure_repaints(state, program.pid(), watch, MEASURE * 3);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void xfreerdp3_on_xrdp(benchmark::State &state) {
    if (peers::find_program("xfreerdp3").empty())
        return state.SkipWithError("xfreerdp3 not found (package freerdp3-x11)");
    try {
        const peers::Xrdp server;
        // What the program asks of xrdp: 32 bits on a LAN link.
        ReferenceClient client(
            {"xfreerdp3", "/v:127.0.0.1:" + std::to_string(server.port()), "/u:" + server.user(),
             "/p:" + server.password(), "/sec:tls", "/size:" + size_text(XRDP_DESKTOP), "/bpp:32",
             "/network:lan", "/cert:ignore"},
            XRDP_DESKTOP);
        const auto clock = clock_in_session(server);
        DamageWatch watch(client.display(), client.full_screen_window());
        repaint::measure_repaints(state, client.pid(), watch, MEASURE * 3);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

void once(benchmark::internal::Benchmark *run) {
    run->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}

void register_program(const std::string &name, const char *build) {
    once(benchmark::RegisterBenchmark((name + "/shadow/scaled").c_str(), quintaris_on_shadow,
                                      SHADOW_SCALED_VIEW, build));
    once(benchmark::RegisterBenchmark((name + "/shadow/natural").c_str(), quintaris_on_shadow, SHADOW_DESKTOP,
                                      build));
    once(benchmark::RegisterBenchmark((name + "/xrdp/scaled").c_str(), quintaris_on_xrdp, XRDP_SCALED_VIEW,
                                      build));
    once(benchmark::RegisterBenchmark((name + "/xrdp/natural").c_str(), quintaris_on_xrdp, XRDP_DESKTOP,
                                      build));
}

const bool REGISTERED = [] {
    register_program("quintaris", nullptr);
    if (const char *other = std::getenv("REPAINT_BENCH_OTHER_PROGRAM"); other && *other)
        register_program("quintaris_other", other);
    once(benchmark::RegisterBenchmark("xfreerdp3/shadow/natural", xfreerdp3_on_shadow));
    once(benchmark::RegisterBenchmark("xfreerdp3/xrdp/natural", xfreerdp3_on_xrdp));
    return true;
}();

}  // namespace
