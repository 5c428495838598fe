// The sign-in child's web-view window under a real X server: WebKitGTK loads loopback pages, and
// the navigation rule catches the redirect to the native-client address before any request.
#include "peers/keyring.h"
#include "peers/loopback_http_server.h"
#include "peers/process.h"
#include "peers/xvfb.h"
#include "signin/aad_child.h"
#include "signin/identity_provider.h"
#include "x11_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// When the child could not be run at all, err carries the launcher's own message and out is empty,
// so a test that prints err shows the cause either way.
struct ChildResult {
    int exit_status = -1;  // -1: did not exit normally
    std::string out;
    std::string err;
};

// The sign-in child `executable` as the parent starts it, with the identity provider host set to
// `aad_host`, on a private session bus of its own (WebKit's sandbox hands it to the web process
// through a proxy).
ChildResult run_child_at(const std::filesystem::path &executable, const std::string &address,
                         const std::string &aad_host, const signin::aad_child::Environment &overrides,
                         const std::vector<std::string> &removed) {
    // The base is this process's own environment without its display choices, so a Wayland desktop
    // the tests run in cannot draw the child's window away from the test's X server.
    auto environment = signin::aad_child::current_environment();
    environment.erase("WAYLAND_DISPLAY");
    environment.erase("GDK_BACKEND");
    environment[signin::identity_provider::HOST_VARIABLE] = aad_host;
    environment["QUINTARIS_TEST_SOURCE_DIR"] = MFA_TEST_SOURCE_DIR;
    environment["DBUS_SESSION_BUS_ADDRESS"] =
        peers::process_keyring(peers::Keyring::SecretService::Absent).bus_address();
    // Overrides follow the defaults, so a test can replace the bus address or put GDK_BACKEND
    // back. Removals come last and win over both.
    for (const auto &[name, value] : overrides) environment[name] = value;
    for (const auto &name : removed) environment.erase(name);
    auto run = signin::aad_child::run_login_child(
        executable, address, signin::aad_child::sign_in_child_environment(environment), 60s);
    if (!run) return {-1, "", run.error().message()};
    // WEXITSTATUS means something only after a normal exit. A child ended by a signal yields -1,
    // which matches neither the 0 nor the 1 the tests expect.
    return {WIFEXITED(run->wait_status) ? WEXITSTATUS(run->wait_status) : -1, run->out, run->err};
}

ChildResult run_sign_in_child(const std::string &address, const std::string &aad_host,
                              const signin::aad_child::Environment &overrides = {},
                              const std::vector<std::string> &removed = {}) {
    return run_child_at(MFA_TEST_CHILD, address, aad_host, overrides, removed);
}

// The text of the child's "MFA_ERROR=" line, empty when there is none.
std::string error_line(const ChildResult &result) {
    // The newline is part of the marker, so the text counts only at the start of a line, not in
    // the middle of another message.
    const size_t marker = result.err.find("\nMFA_ERROR=");
    if (marker == std::string::npos) return "";
    // 11 is the length of the marker: one newline plus the ten characters of "MFA_ERROR=".
    const size_t start = marker + 11;
    // Without a closing newline, find returns npos and the count stays far larger than the text,
    // so substr simply takes the rest.
    return result.err.substr(start, result.err.find('\n', start) - start);
}

// The parent of a process, from /proc; 0 when it is gone.
pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // last ')' is the one that ends it. A process that is gone gives an empty text and no match.
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    // After the ')' come a space, the one-letter state and another space, so in "42 (a) b) S 7"
    // the parent's number 7 starts four characters past the last ')'.
    return static_cast<pid_t>(std::atol(text.c_str() + end + 4));
}

// Kills every WebKit web process that descends from this test process; how many it killed.
int kill_own_web_processes() {
    int killed = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        // Entries of /proc that are not processes, such as "meminfo", convert to 0 and are
        // skipped.
        const pid_t pid = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
        if (pid <= 0) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // The kernel cuts a command name to 15 characters, so the final "s" of WebKitWebProcess is
        // missing here. Comparing with the full name would match nothing.
        if (!name.starts_with("WebKitWebProces")) continue;
        // The web process is a descendant of the sign-in child, not a direct child of this test,
        // so the walk goes up parent by parent. It stops at process 1, or at 0 when a link has
        // gone, which leaves web processes of other programs alone.
        for (pid_t up = parent_of(pid); up > 1; up = parent_of(up))
            if (up == getpid()) {
                // A process that went away in the meantime makes kill fail and is not counted.
                killed += ::kill(pid, SIGKILL) == 0;
                break;
            }
    }
    return killed;
}

std::string page(const std::string &script) {
    return "<!doctype html><html><body><p>Signing in</p><script>" + script + "</script></body></html>";
}

// Pages of a stand-in identity provider; the redirects go to https://<this
// server>/common/oauth2/nativeclient.
class SignInPages {
public:
    // The server must be declared before native_client_, because that address is built from the
    // server's authority. The handler reads native_client_ only once a request arrives, and no
    // test can ask for a page address before construction has finished.
    SignInPages()
        : server_([this](const peers::HttpRequest &request) { return answer(request); }),
          native_client_("https://" + server_.authority() + "/common/oauth2/nativeclient") {}

    std::string url(const std::string &path) const { return "http://" + server_.authority() + path; }
    std::string aad_host() const { return server_.authority(); }
    std::vector<peers::HttpRequest> requests() const { return server_.requests(); }

private:
    // Chooses the page by path alone. The query is cut off first, so "/landing?next=..." is
    // answered as "/landing".
    peers::HttpResponse answer(const peers::HttpRequest &request) const {
        const std::string path = request.target.substr(0, request.target.find('?'));
        // The code is percent-encoded in the address: "abc%2B1" has to come out as "abc+1", with a
        // real plus sign and not a space.
        if (path == "/js-code")
            return {200, "text/html",
                    page("window.location = '" + native_client_ + "?code=abc%2B1&session_state=s1';")};
        // A redirect by HTTP status instead of script, with the code given twice. The test expects
        // the first value to win.
        if (path == "/redirect-302")
            return {302, "text/html", "", {{"Location", native_client_ + "?code=first&code=second"}}};
        if (path == "/error")
            return {200, "text/html",
                    page("window.location = '" + native_client_ +
                         "?error=access_denied&error_description=AADSTS65004%3A+declined';")};
        // The other form of redirect address, with its own scheme and no web host, must end the
        // sign-in as well.
        if (path == "/appx")
            return {
                200, "text/html",
                page(
                    "window.location = 'ms-appx-web://microsoft.aad.brokerplugin/c13fd555?code=appx-code';")};
        // Here the native-client address is only a query value of an ordinary page on this server.
        // A rule that searched the whole address for it would stop too early and find no code.
        if (path == "/detour")
            return {200, "text/html", page("window.location = '/landing?next=" + native_client_ + "';")};
        if (path == "/landing")
            return {200, "text/html", page("window.location = '" + native_client_ + "?code=after-detour';")};
        // A page without a script never navigates, so the child stays open until something else
        // ends it.
        if (path == "/idle") return {200, "text/html", page("")};
        // Holding the answer back for three seconds gives a test time to find the window and close
        // it while the load is pending.
        if (path == "/slow") {
            std::this_thread::sleep_for(3s);
            return {200, "text/html", page("")};
        }
        return {404, "text/plain", "no such page"};
    }

    peers::LoopbackHttpServer server_;
    std::string native_client_;
};

TEST(SignInWindow, RedirectsToTheNativeClientAddressEndTheSignInWithTheirCode) {
    const peers::Xvfb xvfb;
    const SignInPages pages;
    struct Case {
        const char *path;
        int exit_status;
        std::string line;  // on stdout for status 0, on stderr otherwise
    };
    const Case cases[] = {
        {"/js-code", 0, "\nMFA_TOKEN=abc+1\n"},
        {"/redirect-302", 0, "\nMFA_TOKEN=first\n"},
        {"/error", 1, "\nMFA_ERROR=Failed to get token\n"},
        {"/appx", 0, "\nMFA_TOKEN=appx-code\n"},
        {"/detour", 0, "\nMFA_TOKEN=after-detour\n"},
    };
    // All at once, as two tabs signing in together would: each child keeps to its own sign-in.
    std::vector<std::future<ChildResult>> runs;
    // The lambdas hold references to the cases, the pages and the display. All of these are
    // declared before runs, whose futures wait for their tasks when destroyed, so the references
    // stay valid even on an early return.
    for (const auto &c : cases)
        runs.push_back(std::async(std::launch::async, [&] {
            return run_sign_in_child(pages.url(c.path), pages.aad_host(), {{"DISPLAY", xvfb.display()}});
        }));
    for (size_t i = 0; i < runs.size(); ++i) {
        const ChildResult result = runs[i].get();
        const Case &c = cases[i];
        EXPECT_EQ(result.exit_status, c.exit_status) << c.path << "\n" << result.err;
        // On success stdout must be exactly the token line, with nothing before or after it. On
        // failure the error line is only searched for, since stderr may carry other messages too.
        if (c.exit_status == 0) {
            EXPECT_EQ(result.out, c.line) << c.path;
        } else {
            EXPECT_NE(result.err.find(c.line), std::string::npos) << c.path << "\n" << result.err;
            EXPECT_EQ(result.out.find("MFA_TOKEN="), std::string::npos) << c.path;
        }
    }
    // The redirect pages were never requested; the detour that only mentions the address was loaded.
    bool detour_loaded = false;
    for (const auto &request : pages.requests()) {
        // The trailing '?' tells the cases apart: a redirect would be requested as
        // ".../nativeclient?code=...", while the detour's target ends in ".../nativeclient" and
        // does not match.
        EXPECT_EQ(request.target.find("/common/oauth2/nativeclient?"), std::string::npos) << request.target;
        if (request.target.starts_with("/landing?next=")) detour_loaded = true;
    }
    EXPECT_TRUE(detour_loaded);
}

TEST(SignInWindow, ClosingTheWindowCancelsTheSignIn) {
    const peers::Xvfb xvfb;
    const SignInPages pages;
    // The helper blocks until the child exits, so it runs on its own thread while this one looks
    // for the window. If an assertion below returns early, the future's destructor still waits for
    // that run.
    auto run = std::async(std::launch::async, [&] {
        return run_sign_in_child(pages.url("/slow"), pages.aad_host(), {{"DISPLAY", xvfb.display()}});
    });
    const auto window = mfa_test::wait_for_window(xvfb.display(), "Secure Login - Microsoft Entra ID", 30s);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->width, 400);
    EXPECT_EQ(window->height, 600);
    EXPECT_TRUE(window->fixed_size);
    EXPECT_TRUE(window->has_icon);
    // Closed while the page is still loading.
    ASSERT_TRUE(mfa_test::request_close(xvfb.display(), window->id));

    const ChildResult result = run.get();
    EXPECT_EQ(result.exit_status, 1) << result.err;
    // Closing the window is reported under a fixed word of its own, which keeps it apart from a
    // sign-in that failed.
    EXPECT_NE(result.err.find("\nMFA_ERROR=USER_CANCELLED\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("MFA_TOKEN="), std::string::npos);
}

TEST(SignInWindow, ASessionBusThatDoesNotAnswerIsLeftOut) {
    const peers::Xvfb xvfb;
    const SignInPages pages;
    const peers::TempDir dir;
    // A socket that takes connections and never says a word, as a stalled bus does.
    const std::string stalled = (dir.path() / "stalled").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    // copy adds no terminator. The structure was zeroed and one byte is held back, so the path
    // ends in a null in any case.
    stalled.copy(where.sun_path, sizeof where.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&where), sizeof where), 0);
    // The kernel completes connections into the backlog without any accept call. The child
    // therefore connects at once and then waits for a reply that does not come.
    ASSERT_EQ(::listen(listener, 8), 0);
    // The first address fails on connecting, the second only by silence, so the child needs a time
    // limit of its own to get past it. Both replace the working bus that run_child_at sets.
    const std::pair<const char *, std::string> buses[] = {
        {"no socket at the address", "unix:path=" + (dir.path() / "gone").string()},
        {"a socket that never answers", "unix:path=" + stalled},
    };
    for (const auto &[what, address] : buses) {
        const ChildResult result =
            run_sign_in_child(pages.url("/js-code"), pages.aad_host(),
                              {{"DISPLAY", xvfb.display()}, {"DBUS_SESSION_BUS_ADDRESS", address}});
        EXPECT_EQ(result.exit_status, 0) << what << "\n" << result.err;
        EXPECT_EQ(result.out, "\nMFA_TOKEN=abc+1\n") << what;
    }
    ::close(listener);
}

TEST(SignInWindow, AWebProcessThatDiesEndsTheSignInWithAnError) {
    const peers::Xvfb xvfb;
    const SignInPages pages;
    auto run = std::async(std::launch::async, [&] {
        return run_sign_in_child(pages.url("/idle"), pages.aad_host(), {{"DISPLAY", xvfb.display()}});
    });
    // Once the page has been served, the web process that shows it is up.
    const auto served = [&] {
        for (const auto &request : pages.requests())
            if (request.target == "/idle") return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!served() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    // Asserted apart from the loop, so that a page that was never requested is told from a web
    // process that could not be killed.
    ASSERT_TRUE(served());
    // A request on record does not mean the web process has taken in the answer, hence a short
    // pause before the kill.
    std::this_thread::sleep_for(500ms);
    // Shows that a process was really hit; otherwise the result below would say nothing about a
    // dying web process.
    EXPECT_GT(kill_own_web_processes(), 0);

    const ChildResult result = run.get();
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_EQ(error_line(result), "WebKitWebProcess ended unexpectedly") << result.err;
    EXPECT_EQ(result.out.find("MFA_TOKEN="), std::string::npos);
}

TEST(SignInWindow, OnlyWebAddressesAreOpened) {
    const SignInPages pages;
    const std::string refused[] = {"file:///etc/hostname", "javascript:alert(1)"};
    // No display: a refused address is answered before any window is tried.
    for (const auto &address : refused) {
        // If the child tried the display first, the error line would speak of the display and the
        // comparison below would fail.
        const ChildResult result = run_sign_in_child(address, pages.aad_host(), {}, {"DISPLAY"});
        EXPECT_EQ(result.exit_status, 1) << address;
        EXPECT_EQ(error_line(result), "The sign-in address is not an http or https URL") << address << "\n"
                                                                                         << result.err;
    }
    const peers::Xvfb xvfb;
    // URL schemes are case-insensitive, so the check has to accept capitals too.
    const std::string accepted = "HTTP://" + pages.aad_host() + "/js-code";
    const ChildResult result = run_sign_in_child(accepted, pages.aad_host(), {{"DISPLAY", xvfb.display()}});
    EXPECT_EQ(result.out, "\nMFA_TOKEN=abc+1\n") << result.err;
}

TEST(SignInWindow, AChildWithoutItsWindowModuleBesideItReportsWhy) {
    const peers::Xvfb xvfb;
    const SignInPages pages;
    const peers::TempDir alone;
    const auto child = alone.path() / "child";
    // Only the executable is copied, with its permissions, so it can start but has no window
    // module next to it.
    std::filesystem::copy_file(MFA_TEST_CHILD, child);
    const ChildResult result =
        run_child_at(child, pages.url("/js-code"), pages.aad_host(), {{"DISPLAY", xvfb.display()}}, {});
    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_TRUE(error_line(result).starts_with("the sign-in window module could not be loaded: "))
        << result.err;
    // The path in the message must lie in the new directory, which shows that the child looks
    // beside the executable actually running and not where it was built.
    EXPECT_NE(error_line(result).find((alone.path() / "quintaris-sign-in-window.so").string()),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("MFA_TOKEN="), std::string::npos);
}

TEST(SignInWindow, WithoutAUsableDisplayTheChildReportsTheWindowSystemsError) {
    const peers::Xvfb xvfb;
    const SignInPages pages;
    struct Case {
        const char *what;
        signin::aad_child::Environment overrides;
        std::vector<std::string> removed;
    };
    // The second case works because overrides are applied after run_child_at erases GDK_BACKEND.
    // It also gives a working DISPLAY, so a fallback to X11 would let the sign-in succeed and fail
    // the test.
    const Case cases[] = {
        {"no display at all", {}, {"DISPLAY"}},
        // A backend chosen by the user is kept, even when X11 would have worked.
        {"GDK_BACKEND=wayland is kept", {{"DISPLAY", xvfb.display()}, {"GDK_BACKEND", "wayland"}}, {}},
    };
    for (const auto &c : cases) {
        const ChildResult result =
            run_sign_in_child(pages.url("/js-code"), pages.aad_host(), c.overrides, c.removed);
        EXPECT_EQ(result.exit_status, 1) << c.what;
        const std::string text = error_line(result);
        EXPECT_FALSE(text.empty()) << c.what << "\n" << result.err;
        // The wording comes from the window system and is not pinned down, but a window that never
        // opened must not pass for one the user closed.
        EXPECT_NE(text, "USER_CANCELLED") << c.what;
        EXPECT_EQ(result.out.find("MFA_TOKEN="), std::string::npos) << c.what;
    }
}

}  // namespace
