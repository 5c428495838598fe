/*
 * Brings up a private Xvfb display and attaches X0tigervnc to it on a loopback port. Setup
 * problems end up in failure_, which callers check before using the port. Clients run through
 * run_client() draw on the display that is being served.
 */
#include "peers/x0vncserver.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace peers {

X0VncServer::X0VncServer(int width, int height) {
    if (find_program("X0tigervnc").empty()) {
        failure_ = "x0vncserver is not installed (package tigervnc-scraping-server)";
        return;
    }
    try {
        x_server_ = std::make_unique<Xvfb>(width, height);
    } catch (const std::exception &error) {
        failure_ = error.what();
        return;
    }
    const auto log = dir_.path() / "x0vncserver.log";
    // A port that was free when asked for can be taken before the server binds it, so each attempt
    // picks a new one. process_ is set only once the port answers, which ends the loop.
    for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
        port_ = free_port();
        auto process = std::make_unique<Process>(
            std::vector<std::string>{"X0tigervnc", "-display", display(), "-rfbport", std::to_string(port_),
                                     "-localhost", "-SecurityTypes", "None"},
            std::map<std::string, std::string>{}, log);
        if (wait_for_port(port_, std::chrono::seconds(10))) process_ = std::move(process);
    }
    if (!process_) {
        std::ifstream in(log);
        failure_ = "x0vncserver did not start: " + std::string(std::istreambuf_iterator<char>(in), {});
    }
}

// For display \":5\" and {\"xprop\", \"-root\"} this runs `env DISPLAY=:5 xprop -root`.
int X0VncServer::run_client(const std::vector<std::string> &argv, std::string *output) const {
    std::vector<std::string> command = {"env", "DISPLAY=" + display()};
    command.insert(command.end(), argv.begin(), argv.end());
    return run(command, output);
}

}  // namespace peers
