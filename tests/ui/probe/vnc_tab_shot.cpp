// Shows the whole window on the platform in use (xcb under Xvfb for scripts/), with the program's
// controllers wired as the program wires them, adds one VNC entry for 127.0.0.1:PORT, connects it
// as the inspector's Connect does, pins the session toolbar and saves the window once the tab shows
// the served screen. Exits 1 on a QML warning or when the tab does not connect.
// Usage: vnc_tab_shot PORT light|dark WIDTHxHEIGHT OUT.png
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "app/sessions/rdp/tab_state.h"
#include "app/startup/controllers.h"
#include "app/startup/startup.h"
#include "app/tree/tree.h"
#include "db/database.h"
#include "peers/event_pump.h"
#include "quick/window_host.h"
#include "window/main_window.h"

namespace {

// A global, because Qt's message handler is a plain function with no object to carry state. One
// entry is enough to make the program exit with 1.
QStringList QML_MESSAGES;

// Keeps warnings and worse that name a qrc:/ location. Other messages are dropped without being
// printed, since an installed handler replaces Qt's own output.
void record_qml_message(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type != QtDebugMsg && type != QtInfoMsg && text.contains(QLatin1String("qrc:/")))
        QML_MESSAGES << text;
}

// Turns the event loop instead of sleeping, so that timers, drawing and queued results go on
// during the wait.
void wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

template <class Done>
bool wait_until(Done done, int ms) {
    return peers::wait_until(std::move(done), std::chrono::milliseconds(ms),
                             [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// Returns 1 so that a caller can either leave with it at once or keep it as the status and go on
// to the teardown.
int fail(const QString &why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) return fail(QStringLiteral("usage: vnc_tab_shot PORT light|dark WIDTHxHEIGHT OUT.png"));
    // Installed before the application and the window exist, so that warnings raised while the QML
    // loads are recorded too.
    qInstallMessageHandler(record_qml_message);
    QGuiApplication application(argc, argv);
    const QString port = QString::fromLocal8Bit(argv[1]);
    // Every value but "dark" gives the light theme.
    const bool dark = QString::fromLocal8Bit(argv[2]) == QStringLiteral("dark");
    const QStringList size = QString::fromLocal8Bit(argv[3]).split(QLatin1Char('x'));
    const QString out = QString::fromLocal8Bit(argv[4]);

    MainWindow window;
    auto host = WindowHost::create(window);
    if (!host) return fail(QString::fromStdString(host.error().joined()));
    app::startup::wire_cert_bridge(window);
    auto database = db::Database::open();
    if (!database) return fail(QString::fromStdString(database.error().joined()));
    auto store = std::make_shared<db::SharedStore>(std::move(database).value());
    app::sessions::rdp::RdpSessionState state;
    app::startup::wire_controllers(window, store, state);
    window.theme()->set_is_dark(dark);

    QQuickWindow *quick = window.window();
    // "1280x800" was split into "1280" and "800"; a missing or unreadable part counts as 0.
    quick->resize(size.value(0).toInt(), size.value(1).toInt());
    quick->show();
    wait(500);

    window.invoke_add_vnc_server(QStringLiteral("Lab desktop"));
    // An id of -1 means nothing is selected. The details must also belong to the selected entry
    // before its id is used for saving.
    if (!wait_until(
            [&] {
                return window.get_selected_server_id() != -1 &&
                       window.get_server_details_id() == window.get_selected_server_id();
            },
            10000))
        return fail(QStringLiteral("the new entry was not made"));
    const int id = window.get_selected_server_id();
    window.invoke_save_vnc_details(id, QStringLiteral("127.0.0.1"), port, {}, {}, QStringLiteral("Standard"),
                                   false, true, QStringLiteral("TrueColor"), true);
    wait_until([&] { return !window.get_server_details_saving(); }, 10000);
    // Loads the entry back, so that the connect call below passes on what was stored and not the
    // literals given to the save.
    window.invoke_vnc_load_details(id);
    wait_until([&] { return !window.get_server_details_loading(); }, 10000);
    window.invoke_connect_vnc(
        id, window.get_server_ip(), window.get_server_port(), window.get_server_username(),
        window.get_server_password(), window.get_vnc_security_mode(), window.get_vnc_view_only(),
        window.get_vnc_shared_session(), window.get_vnc_color_depth(), window.get_vnc_enable_clipboard());
    window.set_toolbar_pinned(true);
    // Both conditions are needed: an attempt that failed is no longer connecting either, and the
    // picture is what tells the two apart.
    const bool connected = wait_until(
        [&] { return !window.get_vnc_is_connecting() && !window.get_active_vnc_frame().isNull(); }, 20000);
    // The desktop follows the view's size; let the resized screen arrive.
    wait(2500);
    int status = 0;
    // A failure sets the status and does not return, so that the tab, the bridge and the session
    // threads are still shut down below.
    if (!connected) {
        QString rows;
        for (const ConnectionTab &row : window.vnc_tabs_rows()) rows += row.status + QLatin1Char(' ');
        status = fail(QStringLiteral("the VNC tab did not connect: ") + window.get_vnc_banner() +
                      QLatin1String(" / ") + window.get_connection_error() + QLatin1String(" / tabs: ") +
                      rows + QString::number(window.get_active_connection_tab()));
    } else if (!quick->grabWindow().save(out))
        status = fail(QStringLiteral("cannot write ") + out);

    window.invoke_close_vnc_tab(window.get_active_connection_tab());
    wait(500);
    // Closed before the join, so that no session thread is left waiting for an answer to a
    // certificate question while it is being joined.
    app::startup::close_cert_bridge();
    state.stop_and_join();
    // Fetched while the host still exists. The list is checked after the host is destroyed, so
    // that warnings raised as the scene is torn down count as well; they fail the run even when
    // the picture was saved.
    QML_MESSAGES << (*host)->warnings();
    (*host).reset();
    if (!QML_MESSAGES.isEmpty()) status = fail(QML_MESSAGES.join(QLatin1Char('\n')));
    return status;
}
