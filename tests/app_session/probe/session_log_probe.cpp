// One RDP tab the way the program runs it, logging included: starts the program's logging,
// connects to 127.0.0.1:PORT as user "user" with password "password" (NLA, the clipboard on or off;
// the desktop clipboard is the offscreen platform's own),
// keeps the session for a second once its first picture has arrived, closes the tab and waits
// for the session to end. The test reads everything it writes.
//   session_log_probe PORT HOME clipboard|no-clipboard
#include "app/sessions/rdp/session.h"
#include "app/sessions/rdp/tab_state.h"
#include "app/startup/startup.h"
#include "peers/event_pump.h"
#include "peers/process.h"
#include "rdp/ffi.h"
#include "security/tofu.h"
#include "window/main_window.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace std::chrono_literals;

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    const bool clipboard = std::string(argv[3]) == "clipboard";
    peers::use_home(argv[2]);
    if (!app::startup::start_logging()) return 3;
    rdp::ffi::init_bundled_addins((std::string(argv[2]) + "/addins"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A desktop session has its runtime directory; without one Qt writes a warning of its own.
    const std::filesystem::path runtime = std::filesystem::path(argv[2]) / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    int qt_argc = 1;
    QGuiApplication application(qt_argc, argv);
    // The user accepts the new certificate in the trust dialog.
    security::tofu::set_prompt_handler(
        [](const security::tofu::CertPrompt &) { return security::tofu::TrustChoice::AcceptForSession; });

    MainWindow window;
    app::sessions::rdp::RdpSessionState state;
    app::sessions::rdp::wire(window, nullptr, state);
    window.set_selected_server_name(QStringLiteral("shadow"));
    window.invoke_connect_rdp(7, QStringLiteral("127.0.0.1"), QString::fromLatin1(argv[1]),
                              QStringLiteral("user"), QStringLiteral("password"), QStringLiteral("1024x768"),
                              clipboard, false, false, QStringLiteral("NLA"), QStringLiteral("Good"));
    const int tab = window.get_active_connection_tab();
    const bool shown = peers::pump_until([&] { return !window.get_active_rdp_frame().isNull(); }, 30s);
    if (shown) peers::pump_until([] { return false; }, 1s);
    window.invoke_close_tab(tab);
    const bool ended = peers::pump_until(
        [&] {
            std::lock_guard lock(state.finished_threads->mutex);
            return !state.finished_threads->value.empty();
        },
        30s);
    state.stop_and_join();
    return shown && ended ? 0 : 1;
}
