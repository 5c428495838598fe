#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <SQLiteCpp/Database.h>

#include "db/store_lock.h"
#include "peers/process.h"
#include "peers/wait.h"
#include "peers/weston.h"
#include "peers/xvfb.h"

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

// The first mapped top-level window whose WM_CLASS instance is the application id.
Window find_app_window(Display *display) {
    Window root_return, parent;
    Window *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable &&
                wm_class(display, children[i]).starts_with("com.tervik.Quintaris/"))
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
        window = find_app_window(display);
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
// copy on the same store ends with the failed-start text.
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

    auto second = run_program({}, env);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find(std::string(ANOTHER_COPY) + "    The connection store in " + data.string() +
                              " is in use by another running copy of Quintaris"),
              std::string::npos)
        << second.err;

    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char *name : {"rdp_state.db", "known_hosts.db", "crash.log", "rdp_state.db.lock"})
        EXPECT_EQ(fs::status(data / name).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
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
