#include "application.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/sessions/rdp/rdp_session_state.h"
#include "app/startup/addin_directory.h"
#include "app/startup/controllers.h"
#include "app/startup/startup.h"
#include "app/tree/tree.h"
#include "common/crash_report/crash_reporting.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/private_files.h"
#include "db/database.h"
#include "db/store_lock.h"
#include "quick/scene_graph_backend.h"
#include "quick/window_host.h"
#include "rdp/ffi.h"
#include "shell/branding.h"
#include "shell/command_line.h"
#include "shell/diagnostics.h"
#include "window/main_window.h"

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

common::Error store_failure(common::Error error) {
    logger()->error("Fatal: could not open the application database: {}", error.joined());
    return std::move(error).context(STORE_FAILURE_TEXT);
}

// One running copy per store; the data directory and the files in it are the user's alone.
common::Result<db::StoreLock> lock_data_directory() {
    auto lock = db::StoreLock::acquire();
    if (lock) {
        if (auto directory = common::paths::data_dir())
            if (std::error_code ec = common::make_private_with_entries(*directory))
                logger()->warn("Could not make {} private to its user: {}", directory->string(),
                               ec.message());
    }
    return lock;
}

}  // namespace

common::Result<void> run_application(int argc, char **argv) {
    // Declared first so that it is released last, after the window and its handlers: a running
    // crash-report client sends what is queued before the process ends.
    auto crash_guard = std::make_shared<std::optional<common::crash_report::CrashReportGuard>>();
    // Taken before anything reads the store: a second copy never touches it.
    auto store_lock = lock_data_directory();
    const db::CrashConsent consent = store_lock ? db::crash_consent_state() : db::CrashConsent::NotAsked;
    if (store_lock && db::crash_reporting_active_at_startup()) {
        if (auto guard = common::crash_report::init_crash_reporting())
            crash_guard->emplace(std::move(*guard));
    }

    if (!startup::start_logging()) return common::fail("failed to set global default subscriber");
    log_start();
    if (!store_lock) return store_failure(std::move(store_lock).error());
    const auto addins = addin_directory();
    rdp::ffi::init_bundled_addins(addins ? addins->string() : std::string());
    branding::ensure_desktop_entry();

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
    int qt_argc = int(qt_argv.size());
    qt_argv.push_back(nullptr);
    QGuiApplication application(qt_argc, qt_argv.data());
    quick::scene_graph::choose_backend();

    auto window = std::make_unique<MainWindow>();
    auto host = WindowHost::create(*window);
    if (!host) return std::move(host).error();
    window->set_app_version(QString::fromLatin1(command_line::DISPLAY_VERSION));
    if (auto path = diagnostics::crash_log_path())
        window->set_diagnostics_path(QString::fromStdString(path->string()));
    startup::wire_cert_bridge(*window);

    auto database = db::Database::open();
    if (!database) return store_failure(std::move(database).error());
    startup::tell_moved_aside_store(*window, *database);
    auto store = std::make_shared<db::SharedStore>(std::move(database).value());
    startup::wire_post_db(*window, store, crash_guard, consent);
    {
        std::lock_guard lock(store->mutex);
        (void)tree::refresh_servers_list(*window, store->db);
    }
    RdpSessionState state;
    startup::wire_controllers(*window, store, state);

    if (auto ran = (*host)->run(); !ran) return ran;
    startup::close_cert_bridge();
    state.stop_and_join();
    return {};
}

}  // namespace app
