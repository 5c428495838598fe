// Frame rate at 1920x1080 of two RDP clients, one after the other, against one FreeRDP shadow
// server on Xvfb: Quintaris' own path (a MainWindow with the session and input controllers wired as
// the program wires them) and FreeRDP's xfreerdp3 on a second Xvfb display, twice: once offered
// the codecs Quintaris offers (AVC444), once left to its own choice for the graphics pipeline.
// The painter, the sequence squares and the common counters are frame_rate_probe.h's.
//
// Counters of this benchmark beside the common ones:
//   decoded_per_s     Quintaris only: frames the engine finished painting (rdp::perf frame count);
//                     the window is shown at most one of them per display interval.
//   ui_ms_per_frame   Quintaris only: CPU time of the UI thread (event loop, the window's frame
//                     handling, reading the sequence squares) per image set on the window.
//   cpu_ms_per_frame  this process minus the painter thread for Quintaris, the xfreerdp3 process
//                     for xfreerdp3. xfreerdp3 also draws into its X window; Quintaris' figure ends
//                     with the image handed to the window (the QML view's texture upload is not in
//                     it).
#include <benchmark/benchmark.h>

#include <QImage>

#include <memory>
#include <string>

#include "app/sessions/rdp/input.h"
#include "app/sessions/rdp/rdp_session_state.h"
#include "app/sessions/rdp/session.h"
#include "frame_rate_probe.h"
#include "peers/core_application.h"
#include "peers/process.h"
#include "peers/rdp_shadow.h"
#include "peers/xvfb.h"
#include "rdp/ffi.h"
#include "rdp/perf.h"
#include "security/tofu.h"
#include "window/main_window.h"

namespace {

using namespace std::chrono_literals;
using namespace frame_rate;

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
    measure_x_client(state, client, screen.display(), home.path() / "xfreerdp3.log", server->display(),
                     server->server_pid());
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
