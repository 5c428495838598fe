/*
 * Accepts loopback connections on a thread that sleeps in poll() on both the listening socket and
 * a pipe. A byte in the pipe is the signal to end.
 */
#include "peers/loopback_acceptor.h"

#include "peers/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace peers {

LoopbackAcceptor::LoopbackAcceptor(int backlog, std::function<void(int fd)> on_accept)
    : on_accept_(std::move(on_accept)) {
    const auto listener = listen_on_loopback(backlog);
    listen_fd_ = listener.fd;
    port_ = listener.port;
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0) {
        close(listen_fd_);
        throw std::runtime_error("the loopback acceptor could not make its stop pipe");
    }
    thread_ = std::thread(&LoopbackAcceptor::accept_loop, this);
}

LoopbackAcceptor::~LoopbackAcceptor() { stop(); }

void LoopbackAcceptor::stop() {
    // Makes a second call, such as the destructor's after an explicit stop, do nothing.
    if (!thread_.joinable()) return;
    (void)!write(stop_pipe_[1], "x", 1);
    // The descriptors are closed after the join, since the loop still polls them until it returns.
    thread_.join();
    close(listen_fd_);
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
}

void LoopbackAcceptor::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        // Looked at first, so a connection pending at the stop is not accepted.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) on_accept_(fd);
    }
}

}  // namespace peers
