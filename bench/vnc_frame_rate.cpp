// Frame rate at 1920x1080 of two VNC clients, one after the other, against one TigerVNC Xvnc whose
// own screen the painter of frame_rate_probe.h repaints: Quintaris' VNC tab (a MainWindow with the
// VNC controller wired as the program wires it) and TigerVNC's vncviewer, full screen on an Xvfb
// display of the same size. Both get the server's default encodings and no security.
//
// Counters of this benchmark beside the common ones:
//   ui_ms_per_frame   Quintaris only: CPU time of the UI thread (event loop, the controller's frame
//                     handling, reading the sequence squares) per image set on the window.
//   cpu_ms_per_frame  this process minus the painter thread for Quintaris, the vncviewer process for
//                     vncviewer. vncviewer also draws into its X window; Quintaris' figure ends with
//                     the image handed to the window (the QML view's texture upload is not in it).
#include <benchmark/benchmark.h>

#include <QImage>

#include <memory>
#include <string>

#include "app/sessions/vnc/vnc_session.h"
#include "frame_rate_probe.h"
#include "peers/core_application.h"
#include "peers/process.h"
#include "peers/xvfb.h"
#include "peers/xvnc.h"
#include "window/main_window.h"

namespace {

using namespace std::chrono_literals;
using namespace frame_rate;

constexpr int FIRST_VNC_TAB = 2000000;

// The one Xvnc of the run, or null with `error` set.
peers::Xvnc *vnc_server(std::string &error) {
    static std::unique_ptr<peers::Xvnc> server;
    if (!server)
        server = std::make_unique<peers::Xvnc>(
            peers::XvncOptions{.geometry = std::to_string(WIDTH) + "x" + std::to_string(HEIGHT)});
    error = server->failure();
    return error.empty() ? server.get() : nullptr;
}

void quintaris_session(benchmark::State &state) {
    std::string error;
    peers::Xvnc *server = vnc_server(error);
    if (!server) return state.SkipWithError(("Xvnc: " + error).c_str());

    peers::ensure_core_application();
    peers::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);

    MainWindow window;
    app::vnc_session::wire(window, nullptr);
    window.set_selected_server_name(QStringLiteral("xvnc"));
    window.invoke_connect_vnc(1, QStringLiteral("127.0.0.1"), QString::number(server->port()), {}, {},
                              QStringLiteral("Standard"), false, true, QStringLiteral("TrueColor"), false);
    const auto give_up = Clock::now() + CONNECT_LIMIT;
    while (window.get_active_vnc_frame().isNull() && Clock::now() < give_up) run_event_loop(10ms);
    if (window.get_active_vnc_frame().isNull()) {
        window.invoke_close_vnc_tab(FIRST_VNC_TAB);
        return state.SkipWithError(
            ("no frame: " + (window.get_vnc_banner() + window.get_connection_error()).toStdString()).c_str());
    }

    MarkCounter marks;
    uint64_t updates = 0;
    QObject::connect(&window, &MainWindow::active_vnc_frame_changed, &window, [&] {
        ++updates;
        const QImage frame = window.get_active_vnc_frame();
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
            now.client_cpu = process_cpu_seconds() - painter.cpu_seconds_so_far();
            now.server_cpu = other_process_cpu_seconds(server->pid());
            now.ui_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            return now;
        };
        const Interval interval = measure(state, read, run_event_loop);
        const double images = double(interval.end.updates - interval.start.updates);
        state.counters["ui_ms_per_frame"] =
            images ? (interval.end.ui_cpu - interval.start.ui_cpu) * 1e3 / images : 0;
    }

    window.invoke_close_vnc_tab(window.get_active_connection_tab());
    // The worker is joined off the UI thread; let it finish before the window goes.
    run_event_loop(500ms);
}

void vncviewer_client(benchmark::State &state) {
    std::string error;
    peers::Xvnc *server = vnc_server(error);
    if (!server) return state.SkipWithError(("Xvnc: " + error).c_str());
    if (peers::find_program("vncviewer").empty())
        return state.SkipWithError("vncviewer not found (package tigervnc-viewer)");

    const peers::Xvfb screen(WIDTH, HEIGHT);
    const peers::TempDir home;
    peers::Process client({"vncviewer", "-SecurityTypes=None", "-FullScreen", "-Shared",
                           "127.0.0.1::" + std::to_string(server->port())},
                          {{"DISPLAY", screen.display()},
                           {"HOME", home.path().string()},
                           {"XDG_CONFIG_HOME", (home.path() / "config").string()}},
                          home.path() / "vncviewer.log");
    measure_x_client(state, client, screen.display(), home.path() / "vncviewer.log", server->display(),
                     server->pid());
}

}  // namespace

BENCHMARK(quintaris_session)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(vncviewer_client)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
