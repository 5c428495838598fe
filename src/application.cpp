#include "application.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/sessions/rdp/tab_state.h"
#include "app/startup/addin_directory.h"
#include "app/startup/controllers.h"
#include "app/startup/end_after_changes.h"
#include "app/startup/startup.h"
#include "app/tree/tree.h"
#include "common/crash_report/crash_reporting.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/private_files.h"
#include "db/database.h"
#include "db/store_lock.h"
#include "quick/scene_graph_backend.h"
#include "quick/start_refusal.h"
#include "quick/window_host.h"
#include "quick/window_platform.h"
#include "rdp/ffi.h"
#include "security/secrets.h"
#include "shell/branding.h"
#include "shell/command_line.h"
#include "shell/diagnostics.h"
#include "shell/end_signals.h"
#include "window/main_window.h"

namespace app {
namespace {

std::shared_ptr<spdlog::logger> logger() { return common::log::get("quintaris"); }

// Set once a failed start's text is on standard error: what ends the process after that adds none.
std::atomic<bool> FAILED_START_WRITTEN{false};

int fail_start(const common::Error &error) {
    std::fputs(command_line::failed_start_text(error).c_str(), stderr);
    std::fflush(stderr);
    FAILED_START_WRITTEN = true;
    return 1;
}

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
            if (FAILED_START_WRITTEN) {
                qt->error("{}", text);
            } else {
                std::fputs(command_line::failed_start_text(common::Error(text)).c_str(), stderr);
                std::fflush(stderr);
            }
            std::_Exit(1);
    }
}

void log_start() {
    logger()->info("Starting Quintaris");
    diagnostics::install_panic_logger();
    diagnostics::name_main_thread();
    if (auto path = diagnostics::crash_log_path())
        logger()->info("Crash diagnostics (if any) are written to {}", path->string());
}

// Qt's arguments: the program's own, then "-name" and the application id, since X11 takes the
// instance part of WM_CLASS from "-name" and the desktop entry's StartupWMClass matches it. They
// outlive the application object, as Qt requires.
class QtArguments {
public:
    QtArguments(int argc, char **argv) : argv_(argv, argv + argc) {
        argv_.push_back(name_flag_);
        argv_.push_back(app_id_);
        argc_ = int(argv_.size());
        argv_.push_back(nullptr);
    }
    QtArguments(const QtArguments &) = delete;
    QtArguments &operator=(const QtArguments &) = delete;

    std::unique_ptr<QGuiApplication> make_application() {
        qInstallMessageHandler(qt_message_handler);
        QCoreApplication::setApplicationName(QStringLiteral("Quintaris"));
        QGuiApplication::setDesktopFileName(QString::fromLatin1(branding::APP_ID));
        auto application = std::make_unique<QGuiApplication>(argc_, argv_.data());
        quick::scene_graph::choose_backend();
        return application;
    }

private:
    std::vector<char *> argv_;
    int argc_ = 0;
    char name_flag_[6] = "-name";
    char app_id_[21] = "com.tervik.Quintaris";
};

const char *headline(db::OpenRefusal refusal) {
    switch (refusal) {
        case db::OpenRefusal::AnotherCopy:
            return ANOTHER_COPY_TEXT;
        case db::OpenRefusal::AnotherCopyEnding:
            return ENDING_COPY_TEXT;
        case db::OpenRefusal::HeldByAnotherProgram:
            return STORE_HELD_TEXT;
        case db::OpenRefusal::NewerSchema:
            return NEWER_STORE_TEXT;
        case db::OpenRefusal::Unopenable:
            break;
    }
    return STORE_FAILURE_TEXT;
}

// A display is named for Qt to connect to.
bool display_named() {
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *value = std::getenv(variable); value && *value) return true;
    return false;
}

// The platform shows windows to a person (not offscreen, minimal or the like) and can serve one.
bool platform_shows_windows() {
    const QString platform = QGuiApplication::platformName();
    return (platform == QStringLiteral("xcb") || platform.startsWith(QStringLiteral("wayland"))) &&
           window_platform_usable();
}

// The store cannot be taken: the failed-start text on standard error and, where there is a
// display, the same words in a window of their own, so that a start from the desktop's menu
// does not end in silence. The application object is made for it when none exists yet.
int refuse_start(const db::OpenError &error, QtArguments &qt_arguments,
                 std::unique_ptr<QGuiApplication> &application) {
    logger()->error("Fatal: could not open the application database: {}", error.joined());
    const char *const text = headline(error.refusal);
    fail_start(common::Error(error).context(text));
    if (!application && display_named()) application = qt_arguments.make_application();
    if (application && platform_shows_windows()) {
        if (auto shown = show_start_refusal(text, error.joined()); !shown)
            logger()->error("{}", shown.error().joined());
    }
    return 1;
}

// One running copy per store; the data directory and the files in it are the user's alone.
common::Result<db::StoreLock, db::OpenError> lock_data_directory() {
    auto lock = db::StoreLock::acquire();
    if (lock) {
        if (auto directory = common::paths::data_dir())
            if (std::error_code ec = common::make_private_with_entries(*directory))
                logger()->warn("Could not make {} private to its user: {}", directory->string(),
                               ec.message());
    }
    return lock;
}

// SIGTERM or SIGHUP (the desktop session ends): the program ends as when the user closes the
// window, once the changes on their way to the store have ended or a bounded wait has passed.
void end_on_signals(MainWindow &window, const db::Store &store, db::StoreLock &store_lock) {
    end_signals::on_signal([weak = as_weak(window), store = std::weak_ptr<db::SharedStore>(store),
                            lock = &store_lock, ending = std::make_shared<bool>(false)](int signal_number) {
        logger()->info("Ending on signal {}, as when the window is closed", signal_number);
        if (std::exchange(*ending, true)) return;
        lock->mark_ending();
        const auto end = [](startup::ChangesEnded) { QCoreApplication::exit(0); };
        if (MainWindow *alive = weak.upgrade())
            startup::end_after_changes(*alive, store, end);
        else
            end({});
    });
}

// How long each secret-service call is waited for at the end, from its own start, before the
// calls are ended.
constexpr auto SECRET_SERVICE_GRACE = std::chrono::seconds(2);

// The end of a run: the UI goes, then the window with its handlers, after every job it ran, then
// the store, once it has run the writes still queued. A secret-service call that has not answered
// within SECRET_SERVICE_GRACE of its start is ended (and every later one), so the program still
// ends; one that answers in time is waited for, however late it began.
void release_window_and_store(std::unique_ptr<WindowHost> host, std::unique_ptr<MainWindow> window,
                              db::Store store) {
    const security::SecretCallGrace grace(SECRET_SERVICE_GRACE);
    host.reset();
    window.reset();
    store.reset();
}

}  // namespace

int run_application(int argc, char **argv) {
    // Declared first so that it is released last, after the window and its handlers: a running
    // crash-report client sends what is queued before the process ends.
    auto crash_guard = std::make_shared<std::optional<common::crash_report::CrashReportGuard>>();
    QtArguments qt_arguments(argc, argv);
    std::unique_ptr<QGuiApplication> application;
    // Taken before anything reads the store: a second copy never touches it. A copy that is still
    // ending is waited for a few seconds.
    auto store_lock = lock_data_directory();
    const db::CrashConsent consent = store_lock ? db::crash_consent_state() : db::CrashConsent::NotAsked;
    if (store_lock && db::crash_reporting_active_at_startup()) {
        if (auto guard = common::crash_report::init_crash_reporting())
            crash_guard->emplace(std::move(*guard));
    }

    if (!startup::start_logging()) return fail_start(common::fail("failed to set global default subscriber"));
    log_start();
    if (!store_lock) return refuse_start(store_lock.error(), qt_arguments, application);
    if (store_lock->waited().count() > 0)
        logger()->info("Waited {} ms for another copy of Quintaris to let go of the store",
                       store_lock->waited().count());
    const auto addins = addin_directory();
    rdp::ffi::init_bundled_addins(addins ? addins->string() : std::string());
    branding::ensure_desktop_entry();

    application = qt_arguments.make_application();
    if (auto usable = window_platform_usable(); !usable) return fail_start(usable.error());

    auto window = std::make_unique<MainWindow>();
    auto host = WindowHost::create(*window);
    if (!host) return fail_start(host.error());
    window->set_app_version(QString::fromLatin1(command_line::DISPLAY_VERSION));
    if (auto path = diagnostics::crash_log_path())
        window->set_diagnostics_path(QString::fromStdString(path->string()));
    startup::wire_cert_bridge(*window);

    auto database = db::Database::open();
    if (!database) return refuse_start(database.error(), qt_arguments, application);
    startup::tell_moved_aside_store(*window, *database);
    auto store = std::make_shared<db::SharedStore>(std::move(database).value());
    startup::wire_post_db(*window, store, crash_guard, consent);
    {
        std::lock_guard lock(store->mutex);
        (void)tree::refresh_servers_list(*window, store->db);
    }
    sessions::rdp::RdpSessionState state;
    startup::wire_controllers(*window, store, state);
    startup::wait_for_changes_at_close(*window, store);
    end_on_signals(*window, store, *store_lock);

    if (auto ran = (*host)->run(); !ran) return fail_start(ran.error());
    // The window has gone: a copy started now is told that this one is ending, and the end waits
    // for no load of an entry and for no store that another program holds.
    store_lock->mark_ending();
    window->jobs().request_stop();
    store->end_waits();
    startup::close_cert_bridge();
    state.stop_and_join();
    release_window_and_store(std::move(*host), std::move(window), std::move(store));
    return 0;
}

}  // namespace app
