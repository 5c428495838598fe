/*
 * Opens TCP connections and moves bytes over them with bounded waits. connect_tcp resolves a host,
 * tries its addresses in turn through connect_one and wraps the first descriptor that connects in
 * a TcpStream, which then owns it. Reads first drain buffer_ between begin_ and end_, then go to
 * the socket through receive_some, where the I/O time-out and the optional deadline are applied;
 * writes bypass the buffer. Failures travel as errno up to read_error or io_error, which turn them
 * into a VncError, so errno must survive until then.
 */
#include "vnc/tcp_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vnc/config.h"

namespace vnc {
namespace {

timeval to_timeval(std::chrono::milliseconds t) {
    // Whole seconds and the rest in microseconds go in separate fields: 1500 ms becomes 1 s and
    // 500000 µs.
    return timeval{time_t(t.count() / 1000), suseconds_t((t.count() % 1000) * 1000)};
}

VncError io_error(int error_number) { return VncError::io(os_error_text(error_number)); }

constexpr std::chrono::milliseconds STOP_CHECK_INTERVAL{50};

// Waits until the connect in progress finishes, the time-out passes (0) or `stop` is set (-1
// with ECANCELED).
int wait_connected(int fd, std::chrono::milliseconds timeout, const std::atomic<bool> *stop) {
    // Fixed once, so neither short polls nor signals lengthen the total wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (stop && stop->load()) {
            errno = ECANCELED;
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        pollfd p{fd, POLLOUT, 0};
        // Sleeps in slices of at most 50 ms so that `stop` is noticed soon: a 120 ms time-out is
        // waited as about 50, 50 and 20 ms. An expired slice or a signal goes round the loop
        // again.
        const int ready = ::poll(&p, 1, int(std::min(left, STOP_CHECK_INTERVAL).count()));
        if (ready != 0 && !(ready < 0 && errno == EINTR)) return ready;
    }
}

// Connects one address within the time-out. Returns the socket or sets `error_number`.
int connect_one(const addrinfo &address, std::chrono::milliseconds timeout, const std::atomic<bool> *stop,
                int &error_number) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and wait_connected can bound
    // the wait.
    const int fd =
        ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) {
        error_number = errno;
        return -1;
    }
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
        // Saved before close, which may change errno.
        error_number = errno;
        ::close(fd);
        return -1;
    }
    const int ready = wait_connected(fd, timeout, stop);
    if (ready == 0) {
        error_number = ETIMEDOUT;
        ::close(fd);
        return -1;
    }
    int so_error = 0;
    socklen_t length = sizeof so_error;
    // Becoming writable only means that the connect has ended; SO_ERROR tells whether it
    // succeeded. After a negative result errno still holds the poll error or ECANCELED.
    if (ready < 0)
        so_error = errno;
    else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0)
        so_error = errno;
    if (so_error != 0) {
        error_number = so_error;
        ::close(fd);
        return -1;
    }
    // Blocking again, because the socket time-outs that set_io_timeout installs act on calls that
    // block.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

std::string os_error_text(int error_number) {
    // A blocking socket reports its expired time-out as EAGAIN. TcpStream::poll_byte recognises a
    // time-out by comparing with this text.
    if (error_number == EAGAIN || error_number == EWOULDBLOCK) return "timed out waiting for the server";
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

VncResult<bool> wait_for_socket(int fd, std::optional<std::chrono::milliseconds> wait, int wake) {
    pollfd entries[] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(entries, 2, wait ? int(wait->count()) : -1);
    if (ready < 0 && errno != EINTR) return io_error(errno);
    // A signal gives false before the wait is over. Any event on `fd` counts, so a hang-up or
    // socket error gives true and the next read reports it; `fd` also wins when both descriptors
    // are ready.
    return ready > 0 && entries[0].revents != 0;
}

TcpStream::~TcpStream() {
    if (fd_ >= 0) ::close(fd_);
}

void TcpStream::extend_deadline(std::chrono::steady_clock::duration by) {
    if (deadline_) *deadline_ += by;
}

ssize_t TcpStream::receive_some(uint8_t *data, size_t size) {
    if (deadline_) {
        // The socket's own time-out does not cover the wait here.
        const auto silence_ends = std::chrono::steady_clock::now() + io_timeout_;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            // Rounded up, so that 0.4 ms left polls for 1 ms instead of spinning with a zero wait,
            // and the deadline is not declared passed early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now);
            if (left.count() <= 0) {
                // Stays set, so that read_error and the TLS layer can tell the deadline from other
                // failures without relying on errno.
                deadline_passed_ = true;
                errno = ETIMEDOUT;
                return -1;
            }
            auto wait = left;
            if (io_timeout_.count() > 0) {
                const auto silence_left = std::chrono::ceil<std::chrono::milliseconds>(silence_ends - now);
                if (silence_left.count() <= 0) {
                    errno = EAGAIN;
                    return -1;
                }
                // The nearer limit wins: with 300 ms to the deadline and 10 s of allowed silence,
                // the poll lasts 300 ms.
                wait = std::min(wait, silence_left);
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(wait.count()));
            if (ready > 0) break;
            if (ready < 0 && errno != EINTR) return -1;
        }
    }
    return ::recv(fd_, data, size, 0);
}

VncError TcpStream::read_error(int error_number) const {
    return deadline_passed_ ? VncError::io(HANDSHAKE_DEADLINE_TEXT) : io_error(error_number);
}

VncResult<void> TcpStream::refill() {
    for (;;) {
        // Overwrites the buffer from its start, so it may run only when begin_ equals end_.
        const ssize_t n = receive_some(buffer_.data(), buffer_.size());
        if (n > 0) {
            begin_ = 0;
            end_ = size_t(n);
            return {};
        }
        if (n == 0) return VncError::io(SERVER_CLOSED_TEXT);
        if (errno != EINTR) return read_error(errno);
    }
}

VncResult<void> TcpStream::read_exact(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        // Asked for 100000 bytes with 10 buffered, the loop copies those 10, then receives
        // directly while at least 65536 are still missing, and takes the remainder through the
        // buffer.
        if (begin_ == end_) {
            // Large reads go straight into the caller's memory.
            if (out.size() - done >= buffer_.size()) {
                const ssize_t n = receive_some(out.data() + done, out.size() - done);
                if (n > 0) {
                    done += size_t(n);
                    continue;
                }
                if (n == 0) return VncError::io(SERVER_CLOSED_TEXT);
                if (errno == EINTR) continue;
                return read_error(errno);
            }
            VNC_TRY(refill());
        }
        const size_t n = std::min(out.size() - done, end_ - begin_);
        std::memcpy(out.data() + done, buffer_.data() + begin_, n);
        begin_ += n;
        done += n;
    }
    return {};
}

VncResult<void> TcpStream::write_all(std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        // A partial send goes round again for the rest. After an error some of the data may
        // already be sent, and the caller is not told how much.
        if (n > 0) {
            done += size_t(n);
        } else if (n == 0 || errno == EPIPE) {
            return VncError::io(SHORT_WRITE_TEXT);
        } else if (errno != EINTR) {
            return io_error(errno);
        }
    }
    return {};
}

VncResult<std::optional<uint8_t>> TcpStream::poll_byte(std::chrono::milliseconds wait) {
    if (begin_ == end_) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(wait.count()));
        if (ready < 0 && errno != EINTR) return io_error(errno);
        // An expired wait or a signal means no byte yet, which is not an error.
        if (ready <= 0) return std::optional<uint8_t>{};
        auto filled = refill();
        if (!filled) {
            // The error carries only its text, so a time-out inside refill is recognised by that.
            // A passed deadline has another text and stays an error.
            if (filled.error().detail == os_error_text(EAGAIN)) return std::optional<uint8_t>{};
            return std::move(filled).error();
        }
    }
    return std::optional<uint8_t>(buffer_[begin_++]);
}

VncResult<bool> TcpStream::wait_readable(std::optional<std::chrono::milliseconds> wait, int wake) {
    // Polling the socket cannot see bytes already moved into the buffer.
    if (begin_ != end_) return true;
    return wait_for_socket(fd_, wait, wake);
}

void TcpStream::set_io_timeout(std::chrono::milliseconds timeout) {
    // Kept here as well because receive_some does its own waiting while a deadline is set.
    io_timeout_ = timeout;
    const timeval tv = to_timeval(timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

VncResult<std::unique_ptr<TcpStream>> connect_tcp(const std::string &host, uint16_t port,
                                                  const std::atomic<bool> *stop) {
    std::string name = host;
    // getaddrinfo takes IPv6 addresses without brackets, so "[::1]" becomes "::1"; the messages
    // keep the host as given.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    const std::string endpoint = host + ":" + std::to_string(port);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc == EAI_NONAME || rc == EAI_NODATA || (rc == 0 && found == nullptr)) {
        if (found) ::freeaddrinfo(found);
        return VncError::protocol("could not resolve host " + endpoint);
    }
    if (rc != 0)
        return VncError::io(std::string(rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)));

    int last_error = 0, fd = -1;
    // Each address gets the full CONNECT_TIMEOUT, so several silent ones add up. ECANCELED ends
    // the loop, otherwise a stop would just move on to the next address.
    for (const addrinfo *a = found; a && fd < 0 && last_error != ECANCELED; a = a->ai_next)
        fd = connect_one(*a, CONNECT_TIMEOUT, stop, last_error);
    ::freeaddrinfo(found);

    if (fd < 0) {
        if (last_error == ETIMEDOUT)
            return VncError::connect("Connection to " + endpoint +
                                     " timed out. Verify the host is reachable and port " +
                                     std::to_string(port) + " is open.");
        if (last_error == ECONNREFUSED)
            return VncError::connect(
                "Connection refused by " + endpoint + " (" + os_error_text(last_error) +
                "). Verify a VNC server is running on that host and port, not bound only to "
                "localhost, and allowed by the firewall.");
        return io_error(last_error);
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Limits how long sent data may stay unacknowledged before the kernel drops the connection;
    // the option takes an unsigned int in milliseconds.
    const unsigned user_timeout_ms = unsigned(std::chrono::milliseconds(LIVENESS_BOUND).count());
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
    auto stream = std::make_unique<TcpStream>(fd);
    stream->set_io_timeout(HANDSHAKE_IO_TIMEOUT);
    return stream;
}

}  // namespace vnc
