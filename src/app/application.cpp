/*
 * Brings the program up in a fixed order, runs its window, then stops the session state. Crash
 * reporting and logging come first, then Qt's message handler and application object, then the
 * window with its host, and after them the database, whose store most of the controllers need. A
 * failed log, host, database or run is returned to the caller as an error, whereas a fatal Qt
 * message ends the process on the spot. The list refresh and the controllers work on one shared
 * store, which carries its own mutex.
 */
#include "app/application.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/addin_directory.h"
#include "app/credentials.h"
#include "app/input.h"
#include "app/rdp_session_state.h"
#include "app/scene_graph_backend.h"
#include "app/session.h"
#include "app/ssh_session.h"
#include "app/startup.h"
#include "app/transfer.h"
#include "app/tree.h"
#include "app/vnc_session.h"
#include "branding.h"
#include "command_line.h"
#include "common/crash_report/crash_reporting.h"
#include "common/log.h"
#include "db/database.h"
#include "diagnostics.h"
#include "main_window.h"
#include "rdp/ffi.h"
#include "window_host.h"

namespace app {
namespace {

std::shared_ptr<spdlog::logger> logger() { return common::log::get("quintaris"); }

// Qt's own messages go to the log; a fatal one (no display, a broken platform plugin) ends the
// start with the failed-start text and status 1 instead of an abort.
void qt_message_handler(QtMsgType type, const QMessageLogContext &, const QString &message) {
    const std::string text = message.toStdString();
    auto qt = common::log::get("qt");
    switch (type) {
        case QtDebugMsg:
            qt->debug("{}", text);
            break;
        case QtInfoMsg:
            qt->info("{}", text);
            break;
        case QtWarningMsg:
            qt->warn("{}", text);
            break;
        case QtCriticalMsg:
            qt->error("{}", text);
            break;
        // _Exit runs no destructors or atexit handlers and may leave streams unflushed, hence the
        // explicit flush before it.
        case QtFatalMsg:
            std::fputs(command_line::failed_start_text(common::Error(text)).c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(1);
    }
}

void log_start() {
    logger()->info("Starting Quintaris");
    diagnostics::install_panic_logger();
    diagnostics::name_current_thread("main");
    if (auto path = diagnostics::crash_log_path())
        logger()->info("Crash diagnostics (if any) are written to {}", path->string());
}

// Runs after the database has opened, since every controller but input takes the store.
void wire_controllers(MainWindow &window, const db::Store &store, const RdpSessionState &state) {
    transfer::wire(window, store);
    tree::wire(window, store);
    credentials::wire(window, store);
    input::wire(window);
    session::wire(window, store, state);
    ssh_session::wire(window, store);
    vnc_session::wire(window, store);
}

}  // namespace

common::Result<void> run_application(int argc, char **argv) {
    // Declared first so that it is released last, after the window and its handlers: a running
    // crash-report client sends what is queued before the process ends.
    auto crash_guard = std::make_shared<std::optional<common::crash_report::CrashReportGuard>>();
    // Read before the database is opened and kept for wire_post_db, which runs once it is.
    const db::CrashConsent consent = db::crash_consent_state();
    // The shared optional stays empty when reporting is inactive or does not start; wire_post_db
    // receives the same object either way.
    if (db::crash_reporting_active_at_startup()) {
        if (auto guard = common::crash_report::init_crash_reporting())
            crash_guard->emplace(std::move(*guard));
    }

    // Has to precede log_start and the Qt handler, which both write through common::log.
    if (!common::log::init()) return common::fail("failed to set global default subscriber");
    common::crash_report::install_log_sink();
    log_start();
    const auto addins = addin_directory();
    rdp::ffi::init_bundled_addins(addins ? addins->string() : std::string());
    branding::ensure_desktop_entry();

    // Installed before QGuiApplication is constructed, so that a missing display or platform
    // plugin already ends in qt_message_handler.
    qInstallMessageHandler(qt_message_handler);
    QCoreApplication::setApplicationName(QStringLiteral("Quintaris"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(branding::APP_ID));
    // X11 takes the instance part of WM_CLASS from "-name"; the desktop entry's StartupWMClass
    // matches it.
    std::vector<char *> qt_argv(argv, argv + argc);
    char name_flag[] = "-name";
    char app_id[] = "com.tervik.Quintaris";
    qt_argv.push_back(name_flag);
    qt_argv.push_back(app_id);
    // Counted before the closing null is added: with argc 1, qt_argc is 3 while the vector ends up
    // with 4 pointers.
    int qt_argc = int(qt_argv.size());
    qt_argv.push_back(nullptr);
    // Qt keeps a reference to qt_argc and goes on using the array, so both must outlive the
    // application object and the vector must not grow from here on.
    QGuiApplication application(qt_argc, qt_argv.data());
    scene_graph::choose_backend();

    auto window = std::make_unique<MainWindow>();
    auto host = WindowHost::create(*window);
    if (!host) return std::move(host).error();
    window->set_app_version(QString::fromLatin1(command_line::DISPLAY_VERSION));
    if (auto path = diagnostics::crash_log_path())
        window->set_diagnostics_path(QString::fromStdString(path->string()));
    startup::wire_cert_bridge(*window);

    auto database = db::Database::open();
    if (!database) {
        logger()->error("Fatal: could not open the application database: {}", database.error().joined());
        return std::move(database).error().context(STORE_FAILURE_TEXT);
    }
    auto store = std::make_shared<db::SharedStore>(std::move(database).value());
    startup::wire_post_db(*window, store, crash_guard, consent);
    {
        // Held for this first fill only: the block releases the mutex before the controllers are
        // wired and the host runs.
        std::lock_guard lock(store->mutex);
        (void)tree::refresh_servers_list(*window, store->db);
    }
    RdpSessionState state;
    wire_controllers(*window, store, state);

    if (auto ran = (*host)->run(); !ran) return ran;
    startup::close_cert_bridge();
    state.stop_and_join();
    return {};
}

}  // namespace app
