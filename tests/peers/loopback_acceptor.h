#pragma once

#include <functional>
#include <thread>

namespace peers {

// A listening socket on 127.0.0.1 and a thread that hands every connection it accepts to
// `on_accept`, which owns the descriptor from then on. Throws when it cannot listen.
class LoopbackAcceptor {
public:
    LoopbackAcceptor(int backlog, std::function<void(int fd)> on_accept);
    ~LoopbackAcceptor();
    LoopbackAcceptor(const LoopbackAcceptor &) = delete;
    LoopbackAcceptor &operator=(const LoopbackAcceptor &) = delete;

    unsigned short port() const { return port_; }
    // Ends the accepting thread and closes the listening socket; `on_accept` is not called after.
    void stop();

private:
    void accept_loop();

    std::function<void(int)> on_accept_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    unsigned short port_ = 0;
    std::thread thread_;
};

}  // namespace peers
