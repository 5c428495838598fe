/*
 * Runs weston as a child process, either on an X display or headless, and waits until clients can
 * connect. Both constructors go through start(), which adds the common options and the private
 * runtime directory. client_environment() then points a client at that same directory and socket.
 */
#include "peers/weston.h"

#include <sys/stat.h>

#include <stdexcept>
#include <thread>

#include "peers/wait.h"

namespace peers {
namespace {

// A fixed name cannot collide, because each instance has its own runtime directory.
constexpr const char *SOCKET = "wayland-test";

}  // namespace

Weston::Weston(const std::string &x_display, int width, int height) {
    start({"--backend=x11-backend.so", "--shell=kiosk-shell.so", "--width=" + std::to_string(width),
           "--height=" + std::to_string(height)},
          {{"DISPLAY", x_display}});
}

Weston::Weston() { start({"--backend=headless-backend.so"}, {}); }

void Weston::start(std::vector<std::string> argv, std::map<std::string, std::string> env) {
    // A runtime directory must be its owner's alone, or weston and Qt refuse it.
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    argv.insert(argv.begin(), "weston");
    for (const char *option : {"--use-pixman", "--no-config", "--idle-time=0"}) argv.push_back(option);
    argv.push_back(std::string("--socket=") + SOCKET);
    env["XDG_RUNTIME_DIR"] = runtime_.path().string();
    server_ = std::make_unique<Process>(argv, env, runtime_.path() / "weston.log");
    const auto socket = runtime_.path() / SOCKET;
    // The wait also ends when weston exits, so a bad start fails at once instead of after 20
    // seconds. running() is asked again because a socket file alone does not prove that the server
    // is still alive.
    if (!wait_until([&] { return std::filesystem::exists(socket) || !server_->running(); },
                    std::chrono::seconds(20),
                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }) ||
        !server_->running())
        throw std::runtime_error("weston did not start (is the weston package installed?)");
}

// The empty DISPLAY keeps a client from falling back to an X server inherited from the test.
std::map<std::string, std::string> Weston::client_environment() const {
    return {{"XDG_RUNTIME_DIR", runtime_.path().string()},
            {"WAYLAND_DISPLAY", SOCKET},
            {"QT_QPA_PLATFORM", "wayland"},
            {"DISPLAY", ""}};
}

}  // namespace peers
