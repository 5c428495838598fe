/*
 * Starts Xvfb as a child process and learns its display number through a pipe, so the constructor
 * returns only once the server has reported one, or throws. use_as_display() then changes the
 * environment of the whole process.
 */
#include "peers/xvfb.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace peers {

Xvfb::Xvfb() : Xvfb(1280, 800) {}

Xvfb::Xvfb(int width, int height, int depth) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    // The write end stays open in the child only: Xvfb writes its display number there.
    server_ = std::make_unique<Process>(
        std::vector<std::string>{
            "Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
            std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth), "-nolisten",
            "tcp", "-noreset"},
        std::map<std::string, std::string>{}, std::filesystem::path{}, std::vector<int>{pipe_fds[1]});
    // With this copy open, a child that exits early would never bring end of file.
    close(pipe_fds[1]);
    std::string number;
    // The 30 seconds apply to each byte, not to the whole number.
    pollfd ready{pipe_fds[0], POLLIN, 0};
    char c;
    while (poll(&ready, 1, 30000) > 0 && read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    display_ = ":" + number;
}

void use_as_display(const Xvfb &server) {
    ::setenv("DISPLAY", server.display().c_str(), 1);
    name_a_session_bus();
}

}  // namespace peers
