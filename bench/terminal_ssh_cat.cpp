// Showing `cat` of a 20 MB mixed text file that arrives through ssh from a sshd on loopback: the
// whole path of Quintaris (the system ssh on a pseudo-terminal, the reader thread and the emulator,
// the SSH controller's row models and the QML terminal view drawing on an Xvfb display) beside
// xterm running the same ssh and the same cat on the same Xvfb, one after the other in one run.
//
// Both start from the remote shell writing the time into a file just before `cat` starts (the
// server is this machine, so the clocks agree) and end when the client has taken the last byte:
// Quintaris once its tab shows that the session ended (every byte fed and rendered), xterm once it
// exits after its ssh did. Both windows hold the same grid of cells in DejaVu Sans Mono.
//
// Counters:
//   seconds           from the start of cat to the end, as above.
//   MB_per_s          the file's size over `seconds`.
//   cpu_seconds       CPU time (user + system) of the client process itself over that time: this
//                     process (every thread, the window's too) for Quintaris, the xterm process
//                     for xterm; neither counts its ssh child.
//   ui_max_block_ms   Quintaris only: the longest stretch the UI thread was busy in one go, seen
//                     from a 1 ms timer (one frame at 60 Hz is 16.7 ms).
//   ui_max_own_ms     the same stretch less the time the UI thread stood runnable waiting for a
//                     CPU (/proc/thread-self/schedstat): what the program itself held it for, apart
//                     from other load on the machine.
//   label             the event the UI thread took longest over, as "type to receiver class".
//
// The window draws with the renderer and render loop the program chooses on this display: on
// Xvfb, Qt Quick's software renderer, which draws each frame on the UI thread, so the frames count
// in the stretches above.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "app/sessions/ssh/session.h"
#include "db/database.h"
#include "peers/sshd.h"
#include "peers/xvfb.h"
#include "quick/scene_graph_backend.h"
#include "quick/window_host.h"
#include "window/main_window.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t FILE_BYTES = 20 * 1024 * 1024;

// Lines of words with colours, bold and underline, accented and wide characters, and now and then
// a line longer than the screen.
void write_mixed_text(const std::filesystem::path &path) {
    std::mt19937 random(7);
    const char *words[] = {"terminal",
                           "ssh",
                           "quintaris",
                           "\xc3\xa9t\xc3\xa9",
                           "stra\xc3\x9f"
                           "e",
                           "\xe4\xb8\xad\xe6\x96\x87",
                           "data",
                           "0x7f3a",
                           "--option",
                           "/usr/lib"};
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    std::string line;
    while (written < FILE_BYTES) {
        line.clear();
        const int count = int(random() % 12) + (random() % 20 == 0 ? 40 : 2);
        for (int i = 0; i < count; ++i) {
            const unsigned style = random() % 10;
            if (style == 0) line += "\x1b[3" + std::to_string(random() % 8) + "m";
            if (style == 1) line += "\x1b[1;4m";
            line += words[random() % std::size(words)];
            if (style <= 1) line += "\x1b[0m";
            line += ' ';
        }
        line += '\n';
        out << line;
        written += line.size();
    }
}

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double read_seconds(const std::filesystem::path &path) {
    std::ifstream in(path);
    double value = 0;
    in >> value;
    return value;
}

// utime + stime of a process, in seconds; -1 once it is gone.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stat.empty()) return -1;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 11; ++i) fields >> field;
    long user = 0, system = 0;
    fields >> user >> system;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Nanoseconds the calling thread has stood runnable waiting for a CPU.
std::int64_t run_queue_wait_ns() {
    std::ifstream in("/proc/thread-self/schedstat");
    std::int64_t on_cpu = 0, waiting = 0;
    in >> on_cpu >> waiting;
    return waiting;
}

// The X display, sshd and the client home, shared by both measurements.
struct Peers {
    peers::Xvfb xvfb{1280, 800};
    peers::SshClientHome home;
    std::unique_ptr<peers::Sshd> sshd;
    std::filesystem::path file;
    std::uint16_t cols = 0, rows = 0;

    Peers() {
        home.use();
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        sshd = std::make_unique<peers::Sshd>(home.authorized_keys());
        home.trust(*sshd);
        file = home.home() / "mixed.txt";
        write_mixed_text(file);
    }
    std::string start_file(const char *client) const {
        return (home.home() / (std::string(client) + ".start")).string();
    }
};

Peers &peers_once() {
    static Peers PEERS;
    return PEERS;
}

// Times every event the UI thread handles from its event loop (not the ones sent while handling
// another), while `recording`.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    bool notify(QObject *receiver, QEvent *event) override {
        if (!recording || depth_ > 0) return nested(receiver, event);
        // Taken first: handling the event may delete both.
        const int type = int(event->type());
        const char *receiver_class = receiver->metaObject()->className();
        QElapsedTimer timer;
        timer.start();
        const bool handled = nested(receiver, event);
        if (const qint64 spent = timer.nsecsElapsed(); spent > longest_ns) {
            longest_ns = spent;
            longest = QStringLiteral("%1 to %2").arg(type).arg(QLatin1String(receiver_class));
        }
        return handled;
    }

    bool recording = false;
    qint64 longest_ns = 0;
    QString longest;

private:
    bool nested(QObject *receiver, QEvent *event) {
        ++depth_;
        const bool handled = QGuiApplication::notify(receiver, event);
        --depth_;
        return handled;
    }
    int depth_ = 0;
};

TimedApplication &application() {
    static int argc = 1;
    static char name[] = "terminal_ssh_cat_bench";
    static char *argv[] = {name, nullptr};
    static TimedApplication *APP = [] {
        auto *app = new TimedApplication(argc, argv);
        // The renderer and render loop the program itself uses on this display.
        quick::scene_graph::choose_backend();
        return app;
    }();
    return *APP;
}

void quintaris(benchmark::State &state) {
    Peers &peers = peers_once();
    TimedApplication &app = application();
    for (auto _ : state) {
        MainWindow window;
        auto host = WindowHost::create(window);
        if (!host) return state.SkipWithError(host.error().joined().c_str());
        window.window()->show();
        auto database = db::Database::open();
        if (!database) return state.SkipWithError(database.error().joined().c_str());
        auto store = std::make_shared<db::SharedStore>(std::move(*database));
        app::sessions::ssh::wire(window, store);
        const int id = store->db.add_server_with_protocol("bench", -1, "SSH").value();
        const auto pump_until = [](auto done, std::chrono::seconds limit) {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            return done();
        };
        // The entry is selected and in the inspector, as Connect finds it.
        window.set_selected_server_id(id);
        window.invoke_ssh_load_details(id);
        if (!pump_until([&] { return window.get_server_details_id() == id; }, std::chrono::seconds(10)))
            return state.SkipWithError("the entry did not load");
        window.invoke_connect_ssh(id, QStringLiteral("127.0.0.1"), QString::number(peers.sshd->port()),
                                  QStringLiteral("root"), {}, {}, {}, false);
        // Connected, and the prompt drawn.
        pump_until(
            [&] {
                return !window.ssh_tabs_rows().empty() && window.ssh_tabs_rows()[0].status == "connected";
            },
            60s);
        pump_until([] { return false; }, 2s);
        const QString command = QStringLiteral("stty size > %1.size; date +%s.%N > %1; cat %2; exit\r")
                                    .arg(QString::fromStdString(peers.start_file("quintaris")),
                                         QString::fromStdString(peers.file.string()));
        for (QChar c : command) window.invoke_ssh_key(QString(c), false, false, false, false);

        // A 1 ms timer: the longest gap between its ticks is the longest the UI thread was busy.
        QElapsedTimer since_tick;
        qint64 longest_gap = 0, longest_own = 0;
        std::int64_t waited = run_queue_wait_ns();
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 gap = since_tick.nsecsElapsed();
            const std::int64_t now_waited = run_queue_wait_ns();
            longest_gap = std::max(longest_gap, gap);
            longest_own = std::max(longest_own, gap - (now_waited - waited));
            waited = now_waited;
            since_tick.restart();
        });
        const double cpu_before = cpu_seconds(getpid());
        since_tick.start();
        heartbeat.start(1);
        app.recording = true;
        const bool ended =
            pump_until([&] { return window.get_terminal_banner().startsWith("Session ended"); }, 600s);
        const double end = now_seconds();
        heartbeat.stop();
        app.recording = false;
        state.SetLabel("longest event: " + app.longest.toStdString());
        const double cpu = cpu_seconds(getpid()) - cpu_before;
        if (!ended) return state.SkipWithError("the session did not end");
        const double seconds = end - read_seconds(peers.start_file("quintaris"));
        std::ifstream size(peers.start_file("quintaris") + ".size");
        int rows = 0, cols = 0;
        size >> rows >> cols;
        peers.rows = std::uint16_t(rows);
        peers.cols = std::uint16_t(cols);
        state.counters["seconds"] = seconds;
        state.counters["MB_per_s"] = double(FILE_BYTES) / 1e6 / seconds;
        state.counters["cpu_seconds"] = cpu;
        state.counters["ui_max_block_ms"] = double(longest_gap) / 1e6 - 1;
        state.counters["ui_max_own_ms"] = double(longest_own) / 1e6 - 1;
        state.counters["cols"] = cols;
        state.counters["rows"] = rows;
    }
}

void xterm(benchmark::State &state) {
    Peers &peers = peers_once();
    const std::string ssh = (peers.home.home() / "bin" / "ssh").string();
    const std::string geometry =
        std::to_string(peers.cols ? peers.cols : 82) + "x" + std::to_string(peers.rows ? peers.rows : 36);
    for (auto _ : state) {
        const std::string remote =
            "date +%s.%N > " + peers.start_file("xterm") + "; cat " + peers.file.string();
        const pid_t pid = fork();
        if (pid == 0) {
            execlp("xterm", "xterm", "-geometry", geometry.c_str(), "-fa", "DejaVu Sans Mono", "-fs", "11",
                   "-e", ssh.c_str(), "-p", std::to_string(peers.sshd->port()).c_str(), "-l", "root",
                   "127.0.0.1", remote.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // The last reading before it exits is its CPU time.
        double cpu = 0;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (const double seen = cpu_seconds(pid); seen >= 0) cpu = seen;
            std::this_thread::sleep_for(1ms);
        }
        const double end = now_seconds();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("xterm failed");
        const double seconds = end - read_seconds(peers.start_file("xterm"));
        state.counters["seconds"] = seconds;
        state.counters["MB_per_s"] = double(FILE_BYTES) / 1e6 / seconds;
        state.counters["cpu_seconds"] = cpu;
    }
}

}  // namespace

BENCHMARK(quintaris)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(xterm)->Iterations(1)->Unit(benchmark::kSecond);
