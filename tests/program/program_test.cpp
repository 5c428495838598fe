#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <SQLiteCpp/Database.h>

#include "db/database.h"
#include "db/store_lock.h"
#include "peers/env_guard.h"
#include "peers/keyring.h"
#include "peers/process.h"
#include "peers/rdp_shadow.h"
#include "peers/slow_disk.h"
#include "peers/sshd.h"
#include "peers/store_holder.h"
#include "peers/wait.h"
#include "peers/weston.h"
#include "peers/window_manager.h"
#include "peers/xvfb.h"
#include "peers/xvnc.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program to its end with the given environment additions.
Outcome run_program(const std::vector<std::string> &args, const std::map<std::string, std::string> &env) {
    peers::TempDir capture;
    std::string command;
    for (auto &[key, value] : env) command += key + "='" + value + "' ";
    command += "'" + std::string(QUINTARIS_BINARY) + "'";
    for (auto &arg : args) command += " '" + arg + "'";
    command += " >" + (capture.path() / "out").string() + " 2>" + (capture.path() / "err").string();
    Outcome outcome;
    int status = std::system(command.c_str());
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [](const std::filesystem::path &path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    outcome.out = slurp(capture.path() / "out");
    outcome.err = slurp(capture.path() / "err");
    return outcome;
}

std::string wm_class(Display *display, Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return "";
    std::string text = std::string(hint.res_name) + "/" + hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return text;
}

// The 32-bit items (windows, process ids) of a window's property; none when it is not set.
std::vector<unsigned long> property_items(Display *display, Window window, const char *property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &left, &data) == Success &&
        data) {
        if (format == 32) {
            const auto *values = reinterpret_cast<const unsigned long *>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

bool window_of(Display *display, Window window, pid_t pid) {
    return property_items(display, window, "_NET_WM_PID") == std::vector<unsigned long>{(unsigned long)pid};
}

// While it lives, an X error makes the call that met it fail, where Xlib's default handler would
// end the test's process. Each call under it waits for its reply, so its errors come within.
class IgnoringXErrors {
public:
    IgnoringXErrors() : previous_(XSetErrorHandler([](Display *, XErrorEvent *) { return 0; })) {}
    ~IgnoringXErrors() { XSetErrorHandler(previous_); }
    IgnoringXErrors(const IgnoringXErrors &) = delete;
    IgnoringXErrors &operator=(const IgnoringXErrors &) = delete;

private:
    XErrorHandler previous_;
};

// The first mapped top-level window of process `pid` whose WM_CLASS instance is the application id.
// A window that goes away while it is looked at (a copy that is ending) is passed over.
Window find_app_window(Display *display, pid_t pid) {
    const IgnoringXErrors passing_over_windows_gone;
    Window root_return, parent;
    Window *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable &&
                wm_class(display, children[i]).starts_with("com.tervik.Quintaris/") &&
                window_of(display, children[i], pid))
                found = children[i];
        }
        XFree(children);
    }
    return found;
}

void send_close(Display *display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The program on `xvfb`, with its data and configuration under `home`, its output in `log`.
peers::Process start_on(const peers::Xvfb &xvfb, const peers::TempDir &home,
                        const std::filesystem::path &log) {
    return peers::Process({QUINTARIS_BINARY},
                          {{"DISPLAY", xvfb.display()},
                           {"XDG_DATA_HOME", (home.path() / "data").string()},
                           {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                           {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
                           {"QT_QPA_PLATFORM", "xcb"}},
                          log);
}

// Waits up to a minute, while `program` runs, for its window; 0 when none came.
Window wait_for_app_window(Display *display, peers::Process &program) {
    Window window = 0;
    for (int i = 0; i < 1200 && !window && program.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = find_app_window(display, program.pid());
    }
    return window;
}

// Asks the window to close, as a window manager does, and waits up to 10 s for the program to end.
bool close_and_wait(Display *display, Window window, peers::Process &program) {
    send_close(display, window);
    XCloseDisplay(display);
    for (int i = 0; i < 200 && program.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !program.running();
}

}  // namespace

TEST(Program, VersionAnswersBeforeAnythingElse) {
    peers::TempDir home;
    for (auto args : {std::vector<std::string>{"--version"}, std::vector<std::string>{"a", "-V", "b"},
                      std::vector<std::string>{"--mfa-auth", "-V"}}) {
        auto outcome = run_program(args, {{"XDG_DATA_HOME", home.path().string()}, {"DISPLAY", ""}});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "Quintaris 0.4.1-beta.2\n");
        EXPECT_EQ(outcome.err, "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "the version answer touched the data directory";
}

TEST(Program, SignInChildAnswersThroughItsContract) {
    auto outcome = run_program({"--mfa-auth", "not a url"}, {{"DISPLAY", ""}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(outcome.err.starts_with("\nMFA_ERROR=")) << outcome.err;
}

TEST(Program, DataDirectoryThatIsAFileEndsTheStartWithTheStoreText) {
    peers::TempDir home;
    { std::ofstream(home.path() / "quintaris") << "not a directory"; }
    auto outcome =
        run_program({}, {{"XDG_DATA_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(outcome.status, 1);
    // The desktop cache tools share the program's streams, so the text is searched, not anchored.
    EXPECT_NE(
        outcome.err.find(
            "Error: Quintaris could not open its local database. Another copy of Quintaris may already be "
            "running, or the "
            "database file may be corrupt \u2014 close any other instances and try again.\n\nCaused by:\n"),
        std::string::npos)
        << outcome.err;
    std::ifstream in(home.path() / "quintaris");
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "not a directory");
}

const char *const NEWER_STORE =
    "Error: Quintaris could not open its local database: it was made by a newer version of Quintaris.\n\n"
    "Caused by:\n";
const char *const ANOTHER_COPY =
    "Error: Quintaris is already running. Switch to its open window, or close it and try again.\n\n"
    "Caused by:\n";
const char *const STORE_HELD =
    "Error: Quintaris could not open its local database: another program is keeping the database file "
    "locked. Close that program and try again.\n\nCaused by:\n";

TEST(Program, AStoreOfANewerVersionEndsTheStartAndStaysUntouched) {
    peers::TempDir home;
    const auto file = home.path() / "quintaris" / "rdp_state.db";
    std::filesystem::create_directories(file.parent_path());
    {
        SQLite::Database store(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        store.exec("CREATE TABLE servers (id INTEGER PRIMARY KEY, name TEXT)");
        store.exec("PRAGMA user_version = 99");
    }
    const auto written = std::filesystem::last_write_time(file);
    auto outcome = run_program({}, {{"XDG_DATA_HOME", home.path().string()},
                                    {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
                                    {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(
        outcome.err.find(std::string(NEWER_STORE) +
                         "    The connection store was made by a newer version of Quintaris (schema version "
                         "99; this version knows up to 7)."),
        std::string::npos)
        << outcome.err;
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
    SQLite::Database store(file.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(store.execAndGet("PRAGMA user_version").getInt(), 99);
}

// While one copy runs, its data directory and the files there are the user's alone, and a second
// copy on the same store ends with the failed-start text, also once the lock file has been deleted.
TEST(Program, TheRunningCopyOwnsItsDataDirectory) {
    namespace fs = std::filesystem;
    peers::TempDir home;
    const fs::path data = home.path() / "data" / "quintaris";
    fs::create_directories(data);
    for (const char *name : {"rdp_state.db", "known_hosts.db", "crash.log"}) std::ofstream(data / name) << "";
    fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const char *name : {"rdp_state.db", "known_hosts.db", "crash.log"})
        fs::permissions(data / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", (home.path() / "data").string()},
                                                 {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                                 {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
                                                 {"QT_QPA_PLATFORM", "offscreen"}};
    peers::Process first({QUINTARIS_BINARY}, env, home.path() / "first.log");
    bool held = false;
    for (int i = 0; i < 600 && !held && first.running(); ++i) {
        held = !db::StoreLock::acquire_in(data).ok();
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(held) << "the first copy never locked its store";
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char *name : {"rdp_state.db", "known_hosts.db", "crash.log", "rdp_state.db.lock"})
        EXPECT_EQ(fs::status(data / name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;

    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "lock file deleted" : "lock file there");
        // What users do when told that a copy is already running after it hung.
        if (deleted) ASSERT_TRUE(fs::remove(data / "rdp_state.db.lock"));
        auto second = run_program({}, env);
        EXPECT_EQ(second.status, 1);
        EXPECT_NE(second.err.find(std::string(ANOTHER_COPY) + "    The connection store in " + data.string() +
                                  " is in use by another running copy of Quintaris"),
                  std::string::npos)
            << second.err;
    }
    EXPECT_TRUE(first.running()) << "the second copy ended the first";
}

TEST(Program, AStoreHeldByAnotherProgramEndsTheStartWithItsOwnHeadline) {
    peers::TempDir home;
    const auto file = home.path() / "quintaris" / "rdp_state.db";
    std::filesystem::create_directories(file.parent_path());
    SQLite::Database holder(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    holder.exec("CREATE TABLE held (x)");
    holder.exec("BEGIN EXCLUSIVE");
    holder.exec("INSERT INTO held VALUES (1)");
    auto outcome = run_program({}, {{"XDG_DATA_HOME", home.path().string()},
                                    {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
                                    {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(outcome.status, 1);
    const auto headline = outcome.err.find(STORE_HELD);
    EXPECT_NE(headline, std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("database is locked", headline), std::string::npos) << outcome.err;
    holder.exec("ROLLBACK");
}

// Started from the desktop's menu, a refused start has no terminal: its text is shown in a
// small window too, and standard error still has it.
TEST(Program, ARefusedStartShowsItsTextInAWindowUntilItIsClosed) {
    peers::Xvfb xvfb;
    peers::TempDir home;
    const auto data = home.path() / "data" / "quintaris";
    auto lock = db::StoreLock::acquire_in(data);
    ASSERT_TRUE(lock.ok()) << lock.error().joined();
    const auto log_file = home.path() / "program.log";
    peers::Process program = start_on(xvfb, home, log_file);
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = wait_for_app_window(display, program);
    ASSERT_NE(window, 0u) << "no window appeared";
    char *name = nullptr;
    XFetchName(display, window, &name);
    EXPECT_STREQ(name, "Quintaris could not start");
    XFree(name);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    EXPECT_EQ(attributes.width, 480) << "a small window, not the main one";
    const auto printed = [&] {
        std::ifstream in(log_file);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    EXPECT_NE(printed().find(std::string(ANOTHER_COPY) + "    The connection store in " + data.string()),
              std::string::npos)
        << printed();
    EXPECT_TRUE(program.running()) << "the window waits for the user";

    ASSERT_TRUE(close_and_wait(display, window, program)) << "closing the window did not end the program";
    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

TEST(Program, NoDisplayIsAFailedStartNotAnAbort) {
    peers::TempDir home;
    auto outcome = run_program({}, {{"XDG_DATA_HOME", home.path().string()},
                                    {"DISPLAY", ""},
                                    {"WAYLAND_DISPLAY", ""},
                                    {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.find("Error: ") != std::string::npos) << outcome.err;
}

TEST(Program, OpensItsWindowUnderXAndExitsCleanlyWhenClosed) {
    peers::Xvfb xvfb;
    peers::TempDir home;
    // Started with umask 000, it still makes nothing that others may write.
    const mode_t umask_before = ::umask(0);
    peers::Process program = start_on(xvfb, home, home.path() / "program.log");
    ::umask(umask_before);
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = wait_for_app_window(display, program);
    ASSERT_NE(window, 0u) << "no window appeared";
    // The web view is the sign-in child's alone: the window's process never maps WebKit.
    std::ifstream maps("/proc/" + std::to_string(program.pid()) + "/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    EXPECT_EQ(mapped.find("libwebkit2gtk"), std::string::npos);
    EXPECT_EQ(mapped.find("libjavascriptcoregtk"), std::string::npos);
    // FreeRDP comes with the first RDP session, libcurl with the first crash report or sign-in:
    // the empty window's process has none of them.
    EXPECT_EQ(mapped.find("libfreerdp"), std::string::npos);
    EXPECT_EQ(mapped.find("libwinpr"), std::string::npos);
    EXPECT_EQ(mapped.find("libcurl"), std::string::npos);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    EXPECT_EQ(attributes.width, 1000);
    EXPECT_EQ(attributes.height, 700);

    const auto entry = home.path() / "data/applications/com.tervik.Quintaris.desktop";
    struct stat info {};
    ASSERT_EQ(stat(entry.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_TRUE(
        std::filesystem::exists(home.path() / "data/icons/hicolor/256x256/apps/com.tervik.Quintaris.png"));

    ASSERT_TRUE(close_and_wait(display, window, program))
        << "the program did not end after its window was closed";
    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const auto &made : std::filesystem::recursive_directory_iterator(home.path() / "data"))
        EXPECT_EQ(made.symlink_status().permissions() &
                      (std::filesystem::perms::group_write | std::filesystem::perms::others_write),
                  std::filesystem::perms::none)
            << made.path();
    std::ifstream log(home.path() / "program.log");
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("Drawing the window with Qt Quick's software renderer"), std::string::npos)
        << "Xvfb gives OpenGL no GPU: the window is drawn without it\n"
        << text;
}

namespace {

// The colour of the root window's pixel at (x, y), as 0xRRGGBB.
unsigned long root_pixel(Display *display, int x, int y) {
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

}  // namespace

// Under a Wayland compositor the program runs as its client: the window draws, and a click and the
// keys typed after it reach the program (the new-folder button, its name field, a name, Create: the folder is
// stored). The compositor's seat is the X display's keyboard and pointer, which xdotool drives.
TEST(Program, RunsAsAWaylandClientThatTakesClicksAndKeys) {
    constexpr int WIDTH = 1000, HEIGHT = 700;
    peers::Xvfb xvfb(WIDTH, HEIGHT);
    peers::Weston weston(xvfb.display(), WIDTH, HEIGHT);
    peers::TempDir home;
    auto env = weston.client_environment();
    env.insert({{"XDG_DATA_HOME", (home.path() / "data").string()},
                {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                {"TERVIK_DISABLE_CRASH_REPORTS", "1"}});
    const auto log_file = home.path() / "program.log";
    peers::Process program({QUINTARIS_BINARY}, env, log_file);
    const auto printed = [&] {
        std::ifstream in(log_file);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
    // The kiosk shell shows the window full size at the top left: the sidebar's grey, the
    // inspector's white.
    const bool drawn = peers::wait_until(
        [&] { return root_pixel(display, 5, 300) == 0xf7f7f9 && root_pixel(display, 600, 300) == 0xffffff; },
        std::chrono::seconds(30), pause);
    XCloseDisplay(display);
    ASSERT_TRUE(drawn) << printed();
    EXPECT_NE(printed().find("Starting Quintaris"), std::string::npos);

    const auto xdotool = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"env", "DISPLAY=" + xvfb.display(), "xdotool"});
        return peers::run(arguments);
    };
    // The popup's Create button: pale while the name is empty, blue once it holds what was typed.
    const auto create_button = [&] {
        Display *screen = XOpenDisplay(xvfb.display().c_str());
        const unsigned long pixel = root_pixel(screen, 620, 404);
        XCloseDisplay(screen);
        return pixel;
    };
    ASSERT_EQ(xdotool({"mousemove", "190", "672", "click", "1"}), 0);  // the new-folder button
    ASSERT_TRUE(
        peers::wait_until([&] { return create_button() == 0x90c7ff; }, std::chrono::seconds(10), pause))
        << printed();
    ASSERT_EQ(xdotool({"mousemove", "500", "363", "click", "1"}), 0);  // the popup's name field
    ASSERT_EQ(xdotool({"type", "--delay", "20", "Wayland folder"}), 0);
    ASSERT_TRUE(
        peers::wait_until([&] { return create_button() == 0x0a84ff; }, std::chrono::seconds(10), pause))
        << printed();
    ASSERT_EQ(xdotool({"mousemove", "638", "412", "click", "1"}), 0);  // Create
    const auto store = home.path() / "data" / "quintaris" / "rdp_state.db";
    // Read beside the running program, which may hold the store for a moment: "locked" is asked again.
    const auto stored_folders = [&] {
        std::vector<std::string> names;
        try {
            SQLite::Database db(store.string(), SQLite::OPEN_READONLY);
            SQLite::Statement query(db, "SELECT name FROM servers WHERE is_folder = 1");
            while (query.executeStep()) names.push_back(query.getColumn(0).getString());
        } catch (const SQLite::Exception &) {
            names.clear();
        }
        return names;
    };
    EXPECT_TRUE(
        peers::wait_until([&] { return stored_folders() == std::vector<std::string>{"Wayland folder"}; },
                          std::chrono::seconds(10), pause))
        << printed();
    EXPECT_TRUE(program.running()) << printed();
}

// A compositor without an input seat (weston's headless back end) cannot serve the window: the
// start ends with a sentence that says so and how to run the program through X, not a crash.
TEST(Program, AWaylandCompositorWithoutASeatEndsTheStartWithASentence) {
    peers::Weston weston;
    peers::TempDir home;
    auto env = weston.client_environment();
    env.insert({{"XDG_DATA_HOME", (home.path() / "data").string()},
                {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                {"TERVIK_DISABLE_CRASH_REPORTS", "1"}});
    const auto outcome = run_program({}, env);
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    EXPECT_NE(
        outcome.err.find("Error: Quintaris cannot open its window on this Wayland display: the compositor "
                         "offers no input seat"),
        std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("QT_QPA_PLATFORM=xcb"), std::string::npos) << outcome.err;
}

namespace {

using namespace std::chrono_literals;

std::string read_text(const std::filesystem::path &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Established TCP connections whose server side listens on `port` on this machine.
int established_to(unsigned short port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "01" && std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port) ++count;
    }
    return count;
}

// The live (not yet reaped or ended) processes among `pids`.
std::set<pid_t> alive(const std::set<pid_t> &pids) {
    std::set<pid_t> left;
    for (pid_t pid : pids) {
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z') left.insert(pid);
    }
    return left;
}

// The program's child processes that run ssh.
std::set<pid_t> ssh_children(pid_t parent) {
    std::set<pid_t> children;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_text(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && read_text(entry.path() / "cmdline").find("ssh") != std::string::npos)
            children.insert(pid_t(std::stoi(name)));
    }
    return children;
}

// One xdotool command on `display`.
void xdotool(const std::string &display, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"env", "DISPLAY=" + display, "xdotool"});
    ASSERT_EQ(peers::run(arguments), 0);
}

// Window coordinates at 1200x760: the sidebar's tree rows and the inspector's Connect button.
constexpr int WINDOW_WIDTH = 1200;
constexpr int WINDOW_HEIGHT = 760;
constexpr int ROW_X = 90;
constexpr int FIRST_ROW_Y = 127;
constexpr int ROW_PITCH = 36;
constexpr int CONNECT_X = 1048;
constexpr int CONNECT_Y = 729;

// The store of the data directory the environment names, opened by the test before the program.
db::Database open_store() {
    auto opened = db::Database::open();
    if (!opened) throw std::runtime_error(opened.error().joined());
    return std::move(opened).value();
}

// Colours of the light theme: the sidebar, the inspector and the inspector's Connect button,
// enabled (also under the pointer) and dimmed while the entry is not ready to connect.
constexpr unsigned long SIDEBAR_GREY = 0xf7f7f9;
constexpr unsigned long INSPECTOR_WHITE = 0xffffff;
constexpr unsigned long CONNECT_ENABLED = 0x0a84ff;
constexpr unsigned long CONNECT_ENABLED_HOVERED = 0x0a6cd8;
constexpr unsigned long CONNECT_DIMMED = 0x90c7ff;
// A point of the Connect button's fill, beside its label.
constexpr int CONNECT_FILL_X = 940;
constexpr int CONNECT_FILL_Y = 720;

void wait_a_moment() { std::this_thread::sleep_for(50ms); }

// Whether the screen's rectangle holds a pixel of another colour than `background`: something
// is drawn there.
bool drawn_in(Display *display, int x, int y, int width, int height, unsigned long background) {
    XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return false;
    bool drawn = false;
    for (int row = 0; row < height && !drawn; ++row)
        for (int column = 0; column < width && !drawn; ++column)
            drawn = (XGetPixel(image, column, row) & 0xffffff) != background;
    XDestroyImage(image);
    return drawn;
}

// The sidebar shows row `row` (the rows as they stand with an entry selected) and no dialog
// dims the window.
bool row_shown(Display *display, int row) {
    const int y = FIRST_ROW_Y + row * ROW_PITCH;
    return root_pixel(display, 5, y) == SIDEBAR_GREY && drawn_in(display, 40, y - 8, 60, 16, SIDEBAR_GREY);
}

// The inspector holds the selected entry, ready to connect.
bool connect_enabled(Display *display) {
    const unsigned long pixel = root_pixel(display, CONNECT_FILL_X, CONNECT_FILL_Y);
    return pixel == CONNECT_ENABLED || pixel == CONNECT_ENABLED_HOVERED;
}

// Waits for the program's window, gives it the size the coordinates above are for and waits
// until it is drawn at that size (the inspector reaches past the first size's right edge) with
// its first row; 0 when no window came or it was not drawn within half a minute.
Window wait_for_sized_window(Display *display, peers::Process &program) {
    const Window window = wait_for_app_window(display, program);
    if (!window) return 0;
    XMoveResizeWindow(display, window, 0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
    XFlush(display);
    const bool drawn = peers::wait_until(
        [&] {
            return root_pixel(display, WINDOW_WIDTH - 20, 300) == INSPECTOR_WHITE &&
                   drawn_in(display, 40, FIRST_ROW_Y - 15, 60, 20, SIDEBAR_GREY);
        },
        30s, wait_a_moment);
    return drawn ? window : 0;
}

void click(const peers::Xvfb &xvfb, int x, int y) {
    xdotool(xvfb.display(), {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// Whether process `pid` has `directory` open.
bool has_open(pid_t pid, const std::filesystem::path &directory) {
    std::error_code ec;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
        if (std::filesystem::read_symlink(fd.path(), ec) == directory) return true;
    return false;
}

// The window that process `pid` has given the window manager; 0 when it has none.
Window managed_window_of(Display *display, pid_t pid) {
    for (unsigned long client : property_items(display, DefaultRootWindow(display), "_NET_CLIENT_LIST"))
        if (window_of(display, Window(client), pid)) return Window(client);
    return 0;
}

std::string title_of(Display *display, Window window) {
    char *name = nullptr;
    XFetchName(display, window, &name);
    const std::string title = name ? name : "";
    XFree(name);
    return title;
}

// A top-level VNC entry for the server on this machine's `port`, in the Security Mode "Standard".
int32_t add_vnc_entry(db::Database &store, const std::string &name, unsigned short port) {
    const int32_t id = store.add_server_with_protocol(name, -1, "VNC").value();
    db::VncDetails details;
    details.ip = "127.0.0.1";
    details.port = port;
    details.security_mode = "Standard";
    EXPECT_TRUE(store.update_vnc_details(id, details));
    return id;
}

// A click on the entry's row once the sidebar shows it, and Connect once the inspector holds the
// entry.
void open_tab_of_row(Display *display, const peers::Xvfb &xvfb, int row, const std::filesystem::path &log) {
    ASSERT_TRUE(peers::wait_until([&] { return row_shown(display, row); }, 30s, wait_a_moment))
        << "row " << row << " is not shown";
    click(xvfb, ROW_X, FIRST_ROW_Y + row * ROW_PITCH);
    ASSERT_TRUE(peers::wait_until([&] { return connect_enabled(display); }, 30s, wait_a_moment))
        << "the inspector never held row " << row << "'s entry\n"
        << read_text(log);
    click(xvfb, CONNECT_X, CONNECT_Y);
}

// Waits up to a minute for the program's log to hold a line matching `line`.
bool logged_within_a_minute(const std::filesystem::path &log, const std::string &line) {
    const std::regex wanted(line);
    return peers::wait_until([&] { return std::regex_search(read_text(log), wanted); }, 60s,
                             [] { std::this_thread::sleep_for(100ms); });
}

}  // namespace

namespace {

// A panel along the bottom edge of the screen, as a desktop has one: a dock that reserves `height`
// pixels, which the window manager leaves out of the screen's work area.
void add_bottom_panel(Display *display, int screen_width, int screen_height, int height) {
    const Window panel = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, screen_height - height,
                                             unsigned(screen_width), unsigned(height), 0, 0, 0x303030);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    XSetWMNormalHints(display, panel, &hints);
    const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(&dock), 1);
    const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, screen_width - 1};
    XChangeProperty(display, panel, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(strut), 12);
    XMapWindow(display, panel);
    XFlush(display);
}

// A rectangle of the screen.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool within(const Box &outer) const {
        return x >= outer.x && y >= outer.y && right() <= outer.right() && bottom() <= outer.bottom();
    }
};

std::ostream &operator<<(std::ostream &out, const Box &box) {
    return out << box.width << "x" << box.height << " at (" << box.x << ", " << box.y << ")";
}

// Where a window lies on the screen: its own area, and with the frame that the window manager put
// around it (none yet: the same).
struct Placement {
    Box inside;
    Box frame;
};

Placement placement_of(Display *display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    const Box inside{x, y, attributes.width, attributes.height};
    const std::vector<unsigned long> extents = property_items(display, window, "_NET_FRAME_EXTENTS");
    if (extents.size() != 4) return {inside, inside};
    const int left = int(extents[0]), right = int(extents[1]), top = int(extents[2]),
              bottom = int(extents[3]);
    return {inside, {x - left, y - top, inside.width + left + right, inside.height + top + bottom}};
}

}  // namespace

// At double scale, under a window manager, the first window and its frame lie within the screen's
// available area, as large as it allows: on a 1920x1080 screen whose bottom 48 pixels a panel
// takes, and on a 1280x800 screen, whose 640x400 window pixels are fewer than the window's usual
// smallest size. Its theme button and the sidebar's "New connection" button take their clicks.
TEST(Program, TheFirstWindowFitsTheScreensAvailableAreaAtDoubleScale) {
    struct Screen {
        int width, height, panel;
    };
    for (const Screen screen : {Screen{1920, 1080, 48}, Screen{1280, 800, 0}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        peers::Xvfb xvfb(screen.width, screen.height);
        peers::WindowManager manager(xvfb.display());
        peers::TempDir home;
        Display *display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        // Openbox answers once it has taken the display, and then manages every window mapped.
        ASSERT_TRUE(peers::wait_until([&] { return manager.caught_up(1s); }, 30s, [] {}));
        if (screen.panel) add_bottom_panel(display, screen.width, screen.height, screen.panel);
        const Box available{0, 0, screen.width, screen.height - screen.panel};
        ASSERT_TRUE(peers::wait_until(
            [&] {
                const auto area = property_items(display, DefaultRootWindow(display), "_NET_WORKAREA");
                return area.size() >= 4 && area[0] == 0 && area[1] == 0 && int(area[2]) == available.width &&
                       int(area[3]) == available.height;
            },
            10s, wait_a_moment))
            << "the window manager leaves the panel out of the work area";

        peers::Process program({QUINTARIS_BINARY},
                               {{"DISPLAY", xvfb.display()},
                                {"XDG_DATA_HOME", (home.path() / "data").string()},
                                {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                                {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
                                {"QT_QPA_PLATFORM", "xcb"},
                                {"QT_SCALE_FACTOR", "2"}},
                               home.path() / "program.log");
        Window window = 0;
        ASSERT_TRUE(peers::wait_until(
            [&] { return (window = managed_window_of(display, program.pid())) != 0 || !program.running(); },
            60s, wait_a_moment));
        ASSERT_NE(window, 0u) << read_text(home.path() / "program.log");
        Placement placed;
        EXPECT_TRUE(peers::wait_until(
            [&] {
                placed = placement_of(display, window);
                return placed.frame.height > placed.inside.height && placed.frame.within(available);
            },
            20s, wait_a_moment))
            << "the frame is " << placed.frame;
        // The frame's edges are whole window pixels: up to one more on each side.
        EXPECT_GE(placed.frame.width, available.width - 2 * 2) << "as wide as the area allows";
        EXPECT_GE(placed.frame.height, available.height - 2 * 2) << "as high as the area allows";

        // The theme button, 25 pixels from the right edge of the tab bar, turns the window dark.
        const Box in = placed.inside;
        const int main_x = in.right() - 100, main_y = in.y + in.height / 2;
        ASSERT_TRUE(peers::wait_until([&] { return root_pixel(display, main_x, main_y) == INSPECTOR_WHITE; },
                                      30s, wait_a_moment))
            << "the window is drawn";
        click(xvfb, in.right() - 2 * 25, in.y + 2 * 24);
        EXPECT_TRUE(peers::wait_until([&] { return root_pixel(display, main_x, main_y) == 0x161618; }, 10s,
                                      wait_a_moment))
            << "the theme button was not reached";

        // "New connection", at the left of the sidebar's footer, opens its popup over the main area.
        const int popup_x = in.x + 2 * ((in.width / 2 - 320) / 2 + 180);
        const int popup_y = in.y + 2 * ((in.height / 2 - 150) / 2 + 12);
        const unsigned long before = root_pixel(display, popup_x, popup_y);
        click(xvfb, in.x + 2 * 90, in.bottom() - 2 * 29);
        EXPECT_TRUE(peers::wait_until([&] { return root_pixel(display, popup_x, popup_y) != before; }, 10s,
                                      wait_a_moment))
            << "the footer's button was not reached";
        if (const char *shots = std::getenv("QUINTARIS_SCREENSHOT_DIR"))
            peers::run(
                {"env", "DISPLAY=" + xvfb.display(), "import", "-window", "root",
                 (std::filesystem::path(shots) / ("main-window-scale2-" + std::to_string(screen.width) + "x" +
                                                  std::to_string(screen.height) + ".png"))
                     .string()});

        ASSERT_TRUE(close_and_wait(display, window, program)) << read_text(home.path() / "program.log");
        const int status = program.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// A copy started while the first still holds the store (as one does whose end waits on a secret
// service that does not answer) waits for it: once the first has gone, it opens its own window.
TEST(Program, ACopyStartedWhileTheFirstIsEndingStartsOnceItHasGone) {
    peers::Xvfb xvfb;
    peers::TempDir home;
    const auto data = home.path() / "data" / "quintaris";
    peers::Process first = start_on(xvfb, home, home.path() / "first.log");
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    ASSERT_NE(wait_for_app_window(display, first), 0u) << "the first copy showed no window";
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);

    peers::Process second = start_on(xvfb, home, home.path() / "second.log");
    ASSERT_TRUE(peers::wait_until([&] { return has_open(second.pid(), data) || !second.running(); }, 60s,
                                  [] { std::this_thread::sleep_for(20ms); }));
    ASSERT_TRUE(second.running()) << read_text(home.path() / "second.log");
    ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);

    const Window window = wait_for_app_window(display, second);
    ASSERT_NE(window, 0u) << read_text(home.path() / "second.log");
    EXPECT_EQ(title_of(display, window), "Quintaris") << "the main window, not the refusal";
    ASSERT_TRUE(close_and_wait(display, window, second)) << "closing the window did not end the program";
    const int status = second.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Under a window manager, the refusal of a second copy opens above the running copy's window, which
// the user was working in, and takes the focus.
TEST(Program, TheRefusalOfASecondCopyComesToTheFront) {
    peers::Xvfb xvfb;
    peers::WindowManager manager(xvfb.display());
    peers::TempDir home;
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const auto pause = [] { std::this_thread::sleep_for(50ms); };
    peers::Process first = start_on(xvfb, home, home.path() / "first.log");
    Window main_window = 0;
    ASSERT_TRUE(peers::wait_until(
        [&] { return (main_window = managed_window_of(display, first.pid())) != 0 || !first.running(); }, 60s,
        pause));
    ASSERT_NE(main_window, 0u) << read_text(home.path() / "first.log");
    const auto active = [&] {
        const auto items = property_items(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW");
        return items.empty() ? Window(0) : Window(items.front());
    };
    // The user works in the running copy's window.
    xdotool(xvfb.display(), {"mousemove", "500", "300", "click", "1"});
    ASSERT_TRUE(peers::wait_until([&] { return active() == main_window; }, 10s, pause));

    peers::Process second = start_on(xvfb, home, home.path() / "second.log");
    Window refusal = 0;
    ASSERT_TRUE(peers::wait_until(
        [&] { return (refusal = managed_window_of(display, second.pid())) != 0 || !second.running(); }, 60s,
        pause));
    ASSERT_NE(refusal, 0u) << read_text(home.path() / "second.log");
    EXPECT_EQ(title_of(display, refusal), "Quintaris could not start");
    const auto on_top = [&] {
        const auto stacking =
            property_items(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING");
        return !stacking.empty() && Window(stacking.back()) == refusal;
    };
    EXPECT_TRUE(peers::wait_until([&] { return on_top() && active() == refusal; }, 10s, pause))
        << "the refusal is " << (on_top() ? "" : "not ") << "on top and "
        << (active() == refusal ? "" : "not ") << "active";
    if (const char *shots = std::getenv("QUINTARIS_SCREENSHOT_DIR"))
        peers::run({"env", "DISPLAY=" + xvfb.display(), "import", "-window", "root",
                    (std::filesystem::path(shots) / "second-copy-refusal.png").string()});
    XCloseDisplay(display);
    EXPECT_TRUE(first.running()) << "the second copy ended the first";
}

// What a session manager sends at logout ends the program as closing its window does: every
// session ends in order (the RDP session says goodbye, no ssh child is left), the store is closed
// and the status is 0, within a few seconds.
TEST(Program, TheSessionsEndInOrderOnTheSignalsOfALogout) {
    peers::RdpShadow rdp;
    peers::XvncOptions vnc_options;
    vnc_options.security_types = "VncAuth";
    vnc_options.password = "vnc-pass";
    peers::Xvnc vnc(vnc_options);
    ASSERT_EQ(vnc.failure(), "");
    peers::SshClientHome client;
    peers::Sshd sshd(client.authorized_keys());
    client.trust(sshd);
    client.use();
    const std::filesystem::path data = client.home() / "data";

    for (const int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
        std::filesystem::remove_all(data);
        {
            db::Database store = open_store();
            const int32_t desktop = store.add_server_with_protocol("a desktop", -1, "RDP").value();
            db::RdpDetails desktop_details;
            desktop_details.ip = "127.0.0.1";
            desktop_details.port = std::to_string(rdp.port());
            desktop_details.username = rdp.options().user;
            desktop_details.security_protocol = "NLA";
            ASSERT_TRUE(store.update_server_details(desktop, desktop_details));
            ASSERT_TRUE(store.update_server_password(desktop, rdp.options().password));
            const int32_t screen = add_vnc_entry(store, "b screen", vnc.port());
            ASSERT_TRUE(store.update_server_password(screen, vnc_options.password));
            const int32_t shell = store.add_server_with_protocol("c shell", -1, "SSH").value();
            db::SshDetails shell_details;
            shell_details.ip = "127.0.0.1";
            shell_details.port = sshd.port();
            shell_details.username = "root";
            ASSERT_TRUE(store.update_ssh_details(shell, shell_details));
        }

        peers::Xvfb xvfb;
        const auto log_file = client.home() / "program.log";
        std::filesystem::remove(log_file);
        // No session bus: the passwords come from the store's own encrypted copies.
        peers::Process program(
            {QUINTARIS_BINARY},
            {{"DISPLAY", xvfb.display()},
             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (client.home() / "no-bus").string()},
             {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
             {"QT_QPA_PLATFORM", "xcb"}},
            log_file);
        Display *display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        ASSERT_NE(wait_for_sized_window(display, program), 0u) << "no window appeared";

        const auto open_tab = [&](int row) { open_tab_of_row(display, xvfb, row, log_file); };
        const auto logged = [&](const std::string &line) { return logged_within_a_minute(log_file, line); };
        ASSERT_NO_FATAL_FAILURE(open_tab(0));
        // The server's certificate is new: its prompt, which dims the window behind it, takes
        // Return once it has shown for a second, and goes.
        const auto dimmed = [&] { return root_pixel(display, 5, 300) != SIDEBAR_GREY; };
        ASSERT_TRUE(peers::wait_until(dimmed, 60s, wait_a_moment)) << "no certificate prompt\n"
                                                                   << read_text(log_file);
        ASSERT_TRUE(peers::wait_until([&] { return !dimmed(); }, 30s,
                                      [&] {
                                          xdotool(xvfb.display(), {"key", "Return"});
                                          std::this_thread::sleep_for(250ms);
                                      }))
            << "the prompt did not take Return";
        ASSERT_TRUE(logged("Tab \\d+ connected to 127\\.0\\.0\\.1:" + std::to_string(rdp.port())))
            << read_text(log_file);
        ASSERT_NO_FATAL_FAILURE(open_tab(1));
        ASSERT_TRUE(logged("VNC tab \\d+ connected")) << read_text(log_file);
        ASSERT_NO_FATAL_FAILURE(open_tab(2));
        std::set<pid_t> ssh;
        ASSERT_TRUE(peers::wait_until(
            [&] {
                ssh = ssh_children(program.pid());
                return established_to(sshd.port()) > 0 && !ssh.empty();
            },
            60s, [] { std::this_thread::sleep_for(100ms); }))
            << read_text(log_file);
        // The process keeps the program's name (what ps, top and pgrep show) on its main thread,
        // and its other threads keep theirs.
        const std::string task = "/proc/" + std::to_string(program.pid()) + "/task";
        std::set<std::string> threads;
        for (const auto &thread : std::filesystem::directory_iterator(task))
            threads.insert(read_text(thread.path() / "comm"));
        EXPECT_EQ(read_text(task + "/" + std::to_string(program.pid()) + "/comm"),
                  std::filesystem::path(QUINTARIS_BINARY).filename().string() + "\n");
        for (const char *name : {"vnc-worker\n", "ssh-reader\n", "ssh-writer\n"})
            EXPECT_TRUE(threads.contains(name)) << name;
        EXPECT_FALSE(threads.contains("main\n"));
        XCloseDisplay(display);

        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(program.pid(), signal_number), 0);
        EXPECT_TRUE(peers::wait_until([&] { return !program.running(); }, 10s,
                                      [] { std::this_thread::sleep_for(50ms); }))
            << "still running after the signal";
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_LT(took, 5s);
        const int status = program.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;

        const std::string printed = read_text(log_file);
        EXPECT_NE(printed.find("Ending on signal " + std::to_string(signal_number)), std::string::npos)
            << printed;
        EXPECT_NE(printed.find("disconnected cleanly"), std::string::npos) << "the RDP session's own end\n"
                                                                           << printed;
        EXPECT_TRUE(peers::wait_until(
            [&] {
                return established_to(rdp.port()) + established_to(vnc.port()) +
                           established_to(sshd.port()) ==
                       0;
            },
            3s, [] { std::this_thread::sleep_for(50ms); }))
            << "a peer still holds a connection";
        EXPECT_EQ(alive(ssh), std::set<pid_t>{}) << "an ssh child outlived the program";
        EXPECT_TRUE(db::StoreLock::acquire_in(data / "quintaris").ok()) << "the store is no longer held";
    }
}

// However the program ends (its window closed, the signals of a logout) while a mouse button is
// held in a VNC tab, the button goes up on the served display: Xvnc keeps a button that a client
// that left never let go down for every other client, until one of them moves the pointer.
TEST(Program, AVncButtonHeldAsTheProgramEndsGoesUpOnTheServer) {
    peers::XvncOptions options;
    options.geometry = "800x600";
    peers::Xvnc vnc(options);
    ASSERT_EQ(vnc.failure(), "");
    ASSERT_EQ(vnc.run_client({"xsetroot", "-solid", "#336699"}), 0);
    Display *served = XOpenDisplay(vnc.display().c_str());
    ASSERT_NE(served, nullptr);
    // The buttons the served display's pointer holds down.
    const auto held_there = [&] {
        Window root = 0, child = 0;
        int root_x = 0, root_y = 0, x = 0, y = 0;
        unsigned mask = 0;
        XQueryPointer(served, DefaultRootWindow(served), &root, &child, &root_x, &root_y, &x, &y, &mask);
        return mask & (Button1Mask | Button2Mask | Button3Mask);
    };
    const auto pause = [] { std::this_thread::sleep_for(50ms); };

    const std::pair<const char *, int> endings[] = {
        {"the window closed", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto &[ending, signal_number] : endings) {
        SCOPED_TRACE(ending);
        peers::TempDir home;
        {
            EnvGuard env;
            env.set("XDG_DATA_HOME", (home.path() / "data").string());
            db::Database store = open_store();
            add_vnc_entry(store, "a screen", vnc.port());
        }
        peers::Xvfb xvfb;
        const auto log_file = home.path() / "program.log";
        peers::Process program = start_on(xvfb, home, log_file);
        Display *display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(display, nullptr);
        const Window window = wait_for_sized_window(display, program);
        ASSERT_NE(window, 0u) << "no window appeared\n" << read_text(log_file);
        ASSERT_NO_FATAL_FAILURE(open_tab_of_row(display, xvfb, 0, log_file));
        // The tab shows the served desktop where the button goes down.
        const int x = WINDOW_WIDTH - 400, y = WINDOW_HEIGHT / 2;
        ASSERT_TRUE(peers::wait_until([&] { return root_pixel(display, x, y) == 0x336699; }, 60s, pause))
            << read_text(log_file);
        xdotool(xvfb.display(), {"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
        ASSERT_TRUE(peers::wait_until([&] { return held_there() == Button1Mask; }, 10s, pause))
            << "the press never reached the server";

        if (signal_number == 0) {
            ASSERT_TRUE(close_and_wait(display, window, program))
                << "closing the window did not end the program";
        } else {
            XCloseDisplay(display);
            ASSERT_EQ(::kill(program.pid(), signal_number), 0);
            ASSERT_TRUE(peers::wait_until([&] { return !program.running(); }, 10s, pause))
                << "still running after the signal";
        }
        const int status = program.stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        EXPECT_TRUE(peers::wait_until([&] { return held_there() == 0; }, 3s, pause))
            << "the button stays down on the served display\n"
            << read_text(log_file);
        // Whatever happened, the next ending starts with no button down there.
        vnc.run_client({"xdotool", "mouseup", "1"});
    }
    XCloseDisplay(served);
}

// A quit while the secret service takes a read and never answers still ends the program within
// a few seconds, the store closed, instead of waiting out the bus's time-out.
TEST(Program, AQuitWhileTheKeyringDoesNotAnswerEndsWithinSeconds) {
    peers::Keyring keyring;
    peers::TempDir home;
    peers::use_home(home.path());
    {
        db::Database store = open_store();
        const int32_t screen = store.add_server_with_protocol("screen", -1, "VNC").value();
        db::VncDetails details;
        details.ip = "127.0.0.1";
        ASSERT_TRUE(store.update_vnc_details(screen, details));
    }
    peers::Xvfb xvfb;
    peers::Process program = start_on(xvfb, home, home.path() / "program.log");
    Display *display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = wait_for_sized_window(display, program);
    ASSERT_NE(window, 0u) << "no window appeared";
    keyring.stall();
    click(xvfb, ROW_X, FIRST_ROW_Y);
    // The inspector shows the entry while its load waits on the secret service: Connect is dimmed.
    ASSERT_TRUE(peers::wait_until(
        [&] { return root_pixel(display, CONNECT_FILL_X, CONNECT_FILL_Y) == CONNECT_DIMMED; }, 30s,
        wait_a_moment))
        << "the inspector did not show the entry";

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(close_and_wait(display, window, program)) << "the program did not end";
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 6s);
    const int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    keyring.resume();
    const std::string printed = read_text(home.path() / "program.log");
    EXPECT_NE(printed.find("The secret service has not answered"), std::string::npos) << printed;
}

namespace {

// The RDP inspector at 1200x760: the user name field and Save.
constexpr int USERNAME_X = 510;
constexpr int USERNAME_Y = 414;
constexpr int SAVE_X = 817;
constexpr int SAVE_Y = 729;
// The footer's status line: "Changes apply on next connect" reaches past x 360, "Saving…" does not.
constexpr int STATUS_X = 284;
constexpr int STATUS_LONG_X = 360;

// A point of a sidebar row left of its icon, and its colour while the row is the selected one.
constexpr int ROW_SELECTION_X = 14;
constexpr unsigned long ROW_SELECTED = 0xdae9fa;
// The rename popup: its name field (where the name begins) and its Save button.
constexpr int RENAME_FIELD_X = 475;
constexpr int RENAME_FIELD_Y = 393;
constexpr int RENAME_SAVE_X = 745;
constexpr int RENAME_SAVE_Y = 442;

// Whether the row of text around (x, y), `width` pixels long, shows text: one of its pixels is dark.
bool shows_text(const peers::Xvfb &xvfb, int x, int y, int width) {
    Display *display = XOpenDisplay(xvfb.display().c_str());
    if (!display) return false;
    XImage *image =
        XGetImage(display, DefaultRootWindow(display), x, y - 6, unsigned(width), 12, AllPlanes, ZPixmap);
    bool dark = false;
    for (int row = 0; image && row < 12 && !dark; ++row)
        for (int column = 0; column < width && !dark; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            dark = ((pixel >> 16) & 0xff) < 0x80 && ((pixel >> 8) & 0xff) < 0x80 && (pixel & 0xff) < 0x80;
        }
    if (image) XDestroyImage(image);
    XCloseDisplay(display);
    return dark;
}

using peers::Holder;
using peers::StoreHolder;

// The program with `entries` entries of `protocol` ("a desktop", "b desktop", ... in the
// sidebar's rows 0, 1, ...), each with host 10.0.0.5, 10.0.0.6, ... and user name "alice", while
// another program may hold the store; the user's edits in the window. No session bus: a
// password's secret-service half fails at once. With `each_flush`, the program's data directory
// is on a slow disk (peers::slow_disk).
class AgainstAHeldStore {
public:
    explicit AgainstAHeldStore(int entries = 1, std::chrono::milliseconds each_flush = {},
                               const std::string &protocol = "RDP") {
        peers::use_home(home_.path());
        {
            db::Database store = open_store();
            for (int entry = 0; entry < entries; ++entry) {
                const int32_t id = store
                                       .add_server_with_protocol(
                                           std::string(1, char('a' + entry)) + " desktop", -1, protocol)
                                       .value();
                const std::string host = "10.0.0." + std::to_string(5 + entry);
                if (!seed(store, id, protocol, host)) throw std::runtime_error("seeding failed");
                ids_.push_back(id);
            }
        }
        std::map<std::string, std::string> env{
            {"DISPLAY", xvfb_.display()},
            {"XDG_DATA_HOME", (home_.path() / "data").string()},
            {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_.path() / "no-bus").string()},
            {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
            {"QT_QPA_PLATFORM", "xcb"}};
        if (each_flush.count() > 0)
            env.merge(peers::slow_disk(std::filesystem::canonical(data_dir()), each_flush));
        program_ =
            std::make_unique<peers::Process>(std::vector<std::string>{QUINTARIS_BINARY}, env, log_file());
    }

    // Waits for the window and gives it the size the coordinates are for.
    void open_window() {
        display_ = XOpenDisplay(xvfb_.display().c_str());
        ASSERT_NE(display_, nullptr);
        window_ = wait_for_sized_window(display_, *program_);
        ASSERT_NE(window_, 0u) << "no window appeared\n" << printed();
    }

    // Selects the first entry, types the new user name "bob" once the form shows the stored one,
    // lets `holder` (if any) take the store, clicks Save and waits for the form to show "Saving…".
    void edit_and_save(std::optional<Holder> holder) {
        ASSERT_NO_FATAL_FAILURE(open_window());
        click_row(0);
        ASSERT_TRUE(peers::wait_until([&] { return shows_text(xvfb_, 290, USERNAME_Y, 60); }, 20s,
                                      [] { std::this_thread::sleep_for(100ms); }))
            << "the inspector never showed the entry\n"
            << printed();
        click(xvfb_, USERNAME_X, USERNAME_Y);
        xdotool(xvfb_.display(), {"key", "ctrl+a"});
        xdotool(xvfb_.display(), {"type", "--delay", "20", "bob"});
        if (holder) hold(*holder);
        click(xvfb_, SAVE_X, SAVE_Y);
        ASSERT_TRUE(peers::wait_until([&] { return shows_short_status(); }, 20s,
                                      [] { std::this_thread::sleep_for(50ms); }))
            << "the form never showed \"Saving\u2026\"\n"
            << printed();
    }

    // Another program takes the store.
    void hold(Holder holder) { holder_ = std::make_unique<StoreHolder>(store_file(), holder); }
    void let_go() { holder_.reset(); }

    // A click on the sidebar's row `row`, which selects its entry and loads it into the inspector.
    void click_row(int row) { click(xvfb_, ROW_X, FIRST_ROW_Y + row * ROW_PITCH); }
    // The row is the selected one: drawn in the selection's tint, not the sidebar's grey.
    bool row_selected(int row) {
        return root_pixel(display_, ROW_SELECTION_X, FIRST_ROW_Y + row * ROW_PITCH) == ROW_SELECTED;
    }
    // The inspector's footer shows a short status ("Saving…", "Loading…"), not the hint that
    // changes apply on the next connect.
    bool shows_short_status() {
        return shows_text(xvfb_, STATUS_X, SAVE_Y, 40) && !shows_text(xvfb_, STATUS_LONG_X, SAVE_Y, 110);
    }
    // Renames the entry of the focused row as the user does: F2, the new name typed over the old
    // one in the rename popup, and its Save.
    void rename_focused(const std::string &name) {
        xdotool(xvfb_.display(), {"key", "F2"});
        ASSERT_TRUE(peers::wait_until([&] { return shows_text(xvfb_, RENAME_FIELD_X, RENAME_FIELD_Y, 60); },
                                      20s, [] { std::this_thread::sleep_for(50ms); }))
            << "no rename popup\n"
            << printed();
        click(xvfb_, RENAME_FIELD_X, RENAME_FIELD_Y);
        xdotool(xvfb_.display(), {"key", "ctrl+a"});
        xdotool(xvfb_.display(), {"type", "--delay", "20", name});
        click(xvfb_, RENAME_SAVE_X, RENAME_SAVE_Y);
    }

    // The window's close, as the window manager asks for it.
    void close() { send_close(display_, window_); }
    bool window_shown() { return find_app_window(display_, program_->pid()) == window_; }

    // Waits until the log holds `text`.
    bool logged(const std::string &text, std::chrono::milliseconds limit = 20s) {
        return peers::wait_until([&] { return printed().find(text) != std::string::npos; }, limit,
                                 [] { std::this_thread::sleep_for(50ms); });
    }
    // Waits for the program to end; its exit status, or -1 while it runs on.
    int ended(std::chrono::milliseconds limit = 20s) {
        if (!peers::wait_until([&] { return !program_->running(); }, limit,
                               [] { std::this_thread::sleep_for(20ms); }))
            return -1;
        const int status = program_->stop();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    peers::Process &program() { return *program_; }
    const peers::Xvfb &xvfb() const { return xvfb_; }
    const peers::TempDir &home() const { return home_; }

    // A column of entry `entry` (0: the first) as the store file holds it, in `table` (a side
    // table: its row of the entry).
    std::string stored(const char *column, int entry = 0, const std::string &table = "servers") {
        SQLite::Database store(store_file().string(), SQLite::OPEN_READONLY);
        SQLite::Statement query(store, std::string("SELECT ") + column + " FROM " + table + " WHERE " +
                                           (table == "servers" ? "id" : "server_id") + " = ?");
        query.bind(1, ids_.at(size_t(entry)));
        return query.executeStep() ? query.getColumn(0).getString() : "";
    }
    std::string stored_username() { return stored("username"); }
    int32_t id(int entry) const { return ids_.at(size_t(entry)); }
    std::filesystem::path data_dir() const { return home_.path() / "data" / "quintaris"; }
    std::string printed() { return read_text(log_file()); }

    ~AgainstAHeldStore() {
        if (display_) XCloseDisplay(display_);
    }

private:
    static bool seed(db::Database &store, int32_t id, const std::string &protocol, const std::string &host) {
        if (protocol == "SSH")
            return bool(store.update_ssh_details(id, {host, 22, "alice", "", "", 30, false}));
        if (protocol == "VNC") {
            db::VncDetails details;
            details.ip = host;
            details.username = "alice";
            return bool(store.update_vnc_details(id, details));
        }
        db::RdpDetails details;
        details.ip = host;
        details.username = "alice";
        return bool(store.update_server_details(id, details));
    }
    std::filesystem::path log_file() const { return home_.path() / "program.log"; }
    std::filesystem::path store_file() const { return data_dir() / db::STORE_FILE_NAME; }

    peers::TempDir home_;
    peers::Xvfb xvfb_;
    std::vector<int32_t> ids_;
    std::unique_ptr<peers::Process> program_;
    Display *display_ = nullptr;
    Window window_ = 0;
    std::unique_ptr<StoreHolder> holder_;
};

const char *const CLOSE_WAITS = "The window closes once the changes on their way to the store have ended";

}  // namespace

// The user saves while another program holds the store and closes the window at once: the window
// stays, showing "Saving…", while the store waits for the other program. When that one lets go in
// time, the edit is stored and the window closes; when it does not, the failure shows as any
// failed save does, the window stays, and a second close ends the program.
TEST(Program, AClosedWindowStaysUntilItsSaveHasReachedTheStore) {
    struct Case {
        Holder holder;
        bool lets_go;
    };
    for (const Case c : {Case{Holder::Exclusive, true}, Case{Holder::Reader, false}}) {
        SCOPED_TRACE(c.holder == Holder::Exclusive ? "exclusive transaction" : "reader's open transaction");
        AgainstAHeldStore run;
        ASSERT_NO_FATAL_FAILURE(run.edit_and_save(c.holder));
        run.close();
        EXPECT_TRUE(run.logged(CLOSE_WAITS)) << run.printed();
        EXPECT_TRUE(run.window_shown()) << "the window went before its save ended";
        if (c.lets_go) {
            run.let_go();
            EXPECT_EQ(run.ended(), 0) << run.printed();
            EXPECT_EQ(run.stored_username(), "bob") << run.printed();
            continue;
        }
        ASSERT_TRUE(run.logged("The window stays open: a change did not reach the store")) << run.printed();
        EXPECT_NE(run.printed().find("Failed to save server details: database is locked"), std::string::npos)
            << run.printed();
        EXPECT_TRUE(run.window_shown());
        EXPECT_TRUE(run.program().running());
        run.close();
        EXPECT_EQ(run.ended(), 0) << "a second close, while the failure shows, ends the program\n"
                                  << run.printed();
        run.let_go();
        EXPECT_EQ(run.stored_username(), "alice");
    }
}

// The signals of a logout while a save waits for the store: the program waits for it as a close
// does, but no longer than the store's own wait and half a second. A save that the store takes in that
// time is kept; one it refuses is logged as not saved, and the program ends either way.
TEST(Program, ASignalDuringASaveWaitsForItAndLogsWhatWasNotSaved) {
    struct Case {
        int signal_number;
        Holder holder;
        bool lets_go;
    };
    for (const Case c : {Case{SIGTERM, Holder::Reader, true}, Case{SIGHUP, Holder::Exclusive, false}}) {
        SCOPED_TRACE(c.signal_number == SIGTERM ? "SIGTERM" : "SIGHUP");
        AgainstAHeldStore run;
        ASSERT_NO_FATAL_FAILURE(run.edit_and_save(c.holder));
        ASSERT_EQ(::kill(run.program().pid(), c.signal_number), 0);
        EXPECT_TRUE(run.logged("Waiting up to 5500 ms for 1 change(s) on their way to the store"))
            << run.printed();
        EXPECT_TRUE(run.program().running());
        if (c.lets_go) run.let_go();
        EXPECT_EQ(run.ended(), 0) << run.printed();
        if (!c.lets_go) run.let_go();
        EXPECT_EQ(run.stored_username(), c.lets_go ? "bob" : "alice") << run.printed();
        EXPECT_EQ(run.printed().find("Not saved: the settings of connection") != std::string::npos,
                  !c.lets_go)
            << run.printed();
    }
}

// A logout's signal, or the window's close, while a Save's commit is under way on a slow disk
// (each flush 3 s, so that a commit takes 12 s), and a rename queued behind it: the Save's commit
// is let finish, stored, and logged as saved, never as not saved; the rename, still queued at the
// bound, is logged as not saved and never stored. The program ends once the commit has, not
// after the rename's commit too.
TEST(Program, AnEndDuringACommitOnASlowDiskNamesOnlyWhatWasNotStored) {
    for (const bool by_signal : {true, false}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "the window's close");
        AgainstAHeldStore run(2, 3s);
        ASSERT_NO_FATAL_FAILURE(run.edit_and_save(std::nullopt));
        const auto saved = std::chrono::steady_clock::now();
        run.click_row(1);
        ASSERT_TRUE(peers::wait_until([&] { return run.row_selected(1); }, 20s, wait_a_moment))
            << run.printed();
        ASSERT_NO_FATAL_FAILURE(run.rename_focused("renamed"));
        ASSERT_LT(std::chrono::steady_clock::now() - saved, 5s) << "the Save's commit may be over already";
        if (by_signal)
            ASSERT_EQ(::kill(run.program().pid(), SIGTERM), 0);
        else
            run.close();
        ASSERT_TRUE(run.logged("Waiting up to 5500 ms for 2 change(s) on their way to the store"))
            << run.printed();
        EXPECT_EQ(run.ended(40s), 0) << run.printed();
        const std::string saves = "the settings of connection " + std::to_string(run.id(0));
        const std::string renames = "the new name of entry " + std::to_string(run.id(1));
        const std::string printed = run.printed();
        EXPECT_NE(printed.find("A commit to the store is under way: the end waits for it"), std::string::npos)
            << printed;
        EXPECT_NE(printed.find("Saved: " + saves +
                               " (its commit to the store had begun before the 5500 ms ran out)"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(printed.find("Not saved: " + saves), std::string::npos) << printed;
        EXPECT_NE(printed.find("Not saved: " + renames + " (still on its way to the store after 5500 ms)"),
                  std::string::npos)
            << printed;
        EXPECT_EQ(run.stored_username(), "bob");
        EXPECT_EQ(run.stored("name", 1), "b desktop");
    }
}

// The SSH and the VNC inspector at 1200x760: the host field, and a field of what the entry keeps in
// its side row (the keep-alive, the colour depth's LowColor).
constexpr int HOST_X = 660;
constexpr int HOST_Y = 233;
constexpr int KEEPALIVE_X = 394;
constexpr int KEEPALIVE_Y = 536;
constexpr int LOW_COLOR_X = 1034;
constexpr int LOW_COLOR_Y = 593;

// A logout's signal, or the window's close, a moment after the Save of an SSH or a VNC entry with
// a new host (the connection's row) and a new keep-alive or colour depth (its side row), on a slow
// disk (each flush 3 s, so that a commit takes 12 s): the Save is one commit, let finish, and both
// are stored and logged as saved; never the host alone, with the log saying not saved.
TEST(Program, AnEndDuringTheSaveOfAnEntrysTwoRowsOnASlowDiskStoresBoth) {
    struct Case {
        const char *protocol;
        const char *side_table;
        const char *side_column;
        const char *side_value;
    };
    for (const Case c : {Case{"SSH", "server_ssh", "keepalive_secs", "45"},
                         Case{"VNC", "server_vnc", "color_depth", "LowColor"}}) {
        for (const bool by_signal : {true, false}) {
            SCOPED_TRACE(std::string(c.protocol) + (by_signal ? ", SIGTERM" : ", the window's close"));
            AgainstAHeldStore run(1, 3s, c.protocol);
            ASSERT_NO_FATAL_FAILURE(run.open_window());
            run.click_row(0);
            ASSERT_TRUE(peers::wait_until([&] { return shows_text(run.xvfb(), 290, HOST_Y, 60); }, 20s,
                                          wait_a_moment))
                << "the inspector never showed the entry\n"
                << run.printed();
            click(run.xvfb(), HOST_X, HOST_Y);
            xdotool(run.xvfb().display(), {"key", "ctrl+a"});
            xdotool(run.xvfb().display(), {"type", "--delay", "20", "new.example"});
            if (std::string(c.protocol) == "SSH") {
                click(run.xvfb(), KEEPALIVE_X, KEEPALIVE_Y);
                xdotool(run.xvfb().display(), {"key", "ctrl+a"});
                xdotool(run.xvfb().display(), {"type", "--delay", "20", c.side_value});
            } else {
                click(run.xvfb(), LOW_COLOR_X, LOW_COLOR_Y);
            }
            click(run.xvfb(), SAVE_X, SAVE_Y);
            ASSERT_TRUE(peers::wait_until([&] { return run.shows_short_status(); }, 20s, wait_a_moment))
                << "the form never showed \"Saving\u2026\"\n"
                << run.printed();
            if (by_signal)
                ASSERT_EQ(::kill(run.program().pid(), SIGTERM), 0);
            else
                run.close();
            EXPECT_EQ(run.ended(40s), 0) << run.printed();
            const std::string saves = "the settings of connection " + std::to_string(run.id(0));
            const std::string printed = run.printed();
            EXPECT_NE(printed.find("Saved: " + saves), std::string::npos) << printed;
            EXPECT_EQ(printed.find("Not saved: " + saves), std::string::npos) << printed;
            EXPECT_EQ(run.stored("ip"), "new.example");
            EXPECT_EQ(run.stored(c.side_column, 0, c.side_table), c.side_value);
        }
    }
}

// Another program holds the store while the user clicks four entries, whose loads wait for it
// ("Loading…"), and then ends the program, by its window's close or by a signal: the program ends
// at once, not after each load has waited out the store's busy time-out; only the load that was
// waiting then says it failed, the others are dropped. A copy started as the first ends starts
// once the other program lets go.
TEST(Program, AnEndWithLoadsWaitingOnAHeldStoreComesAtOnce) {
    for (const int signal_number : {0, SIGTERM}) {
        SCOPED_TRACE(signal_number == 0 ? "the window's close" : "SIGTERM");
        AgainstAHeldStore run(4);
        ASSERT_NO_FATAL_FAILURE(run.open_window());
        run.hold(Holder::Exclusive);
        for (int row = 0; row < 4; ++row) {
            run.click_row(row);
            ASSERT_TRUE(peers::wait_until([&] { return run.row_selected(row) && run.shows_short_status(); },
                                          20s, wait_a_moment))
                << "row " << row << " was not loading\n"
                << run.printed();
        }
        const auto asked = std::chrono::steady_clock::now();
        if (signal_number == 0)
            run.close();
        else
            ASSERT_EQ(::kill(run.program().pid(), signal_number), 0);
        peers::Process second = start_on(run.xvfb(), run.home(), run.home().path() / "second.log");
        EXPECT_EQ(run.ended(), 0) << run.printed();
        // Well within what the load under way would still wait for the store.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s) << "the end waited for the loads";
        const std::string printed = run.printed();
        size_t failed = 0;
        for (size_t at = printed.find("Failed to load server details"); at != std::string::npos;
             at = printed.find("Failed to load server details", at + 1))
            ++failed;
        EXPECT_LE(failed, 1u) << printed;

        run.let_go();
        Display *display = XOpenDisplay(run.xvfb().display().c_str());
        ASSERT_NE(display, nullptr);
        const Window window = wait_for_app_window(display, second);
        ASSERT_NE(window, 0u) << read_text(run.home().path() / "second.log");
        EXPECT_EQ(title_of(display, window), "Quintaris") << "the main window, not the refusal";
        ASSERT_TRUE(close_and_wait(display, window, second));
    }
}

// A copy started while the first is ending (a logout's signal, while a save waits for a store that
// another program holds) says so, not that the first runs on with a window to switch to.
TEST(Program, ACopyStartedWhileTheFirstIsEndingSaysSo) {
    AgainstAHeldStore run;
    ASSERT_NO_FATAL_FAILURE(run.edit_and_save(Holder::Exclusive));
    ASSERT_EQ(::kill(run.program().pid(), SIGTERM), 0);
    ASSERT_TRUE(run.logged("Waiting up to 5500 ms for 1 change(s) on their way to the store"))
        << run.printed();
    // Held in its end for as long as the second copy waits for it.
    ASSERT_EQ(::kill(run.program().pid(), SIGSTOP), 0);
    const std::filesystem::path data = run.home().path() / "data";
    const auto second = run_program({}, {{"XDG_DATA_HOME", data.string()},
                                         {"XDG_CONFIG_HOME", (run.home().path() / "config").string()},
                                         {"TERVIK_DISABLE_CRASH_REPORTS", "1"},
                                         {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_EQ(::kill(run.program().pid(), SIGCONT), 0);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("Error: Quintaris is still closing. Try again in a moment.\n\nCaused by:\n"
                              "    The connection store in " +
                              (data / "quintaris").string() +
                              " is in use by a copy of Quintaris that is still ending"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(run.ended(), 0) << run.printed();
}

// A logout's signal while a save, a load and a rename wait for a store that another program
// holds: the program ends within the 6 s a signal is promised, and what the log calls not saved
// is never written, also when the other program lets go as soon as the log has said so.
TEST(Program, ASignalWithChangesQueuedEndsInTimeAndStoresNothingItCallsNotSaved) {
    AgainstAHeldStore run(2);
    ASSERT_NO_FATAL_FAILURE(run.edit_and_save(Holder::Exclusive));
    run.click_row(1);
    ASSERT_TRUE(peers::wait_until([&] { return run.row_selected(1); }, 20s, wait_a_moment)) << run.printed();
    ASSERT_NO_FATAL_FAILURE(run.rename_focused("renamed"));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(run.program().pid(), SIGTERM), 0);
    ASSERT_TRUE(run.logged("Waiting up to 5500 ms for 2 change(s) on their way to the store"))
        << run.printed();
    const std::string renamed = "the new name of entry " + std::to_string(run.id(1));
    ASSERT_TRUE(run.logged("Not saved: " + renamed + " (still on its way to the store after 5500 ms)"))
        << run.printed();
    run.let_go();
    EXPECT_EQ(run.ended(), 0) << run.printed();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 6s) << run.printed();
    EXPECT_NE(run.printed().find("Not saved: the settings of connection " + std::to_string(run.id(0))),
              std::string::npos)
        << run.printed();
    EXPECT_EQ(run.stored("name", 1), "b desktop") << run.printed();
    EXPECT_EQ(run.stored_username(), "alice");
}
