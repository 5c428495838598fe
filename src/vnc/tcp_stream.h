#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "vnc/transport.h"

namespace vnc {

// A connected TCP socket with a read buffer. Reads and writes block up to the I/O time-out;
// writes never raise SIGPIPE.
class TcpStream final : public VncTransport {
public:
    explicit TcpStream(int fd) : fd_(fd), buffer_(READ_BUFFER) {}
    ~TcpStream() override;
    TcpStream(const TcpStream &) = delete;
    TcpStream &operator=(const TcpStream &) = delete;

    VncResult<void> read_exact(std::span<uint8_t> out) override;
    VncResult<void> write_all(std::span<const uint8_t> data) override;
    VncResult<void> flush() override { return {}; }
    VncResult<std::optional<uint8_t>> poll_byte(std::chrono::milliseconds wait) override;
    VncResult<bool> wait_readable(std::optional<std::chrono::milliseconds> wait, int wake) override;
    void set_io_timeout(std::chrono::milliseconds timeout) override;

    int fd() const { return fd_; }
    // Bytes received but not yet read; they belong to whoever reads the stream next.
    size_t buffered() const { return end_ - begin_; }

    // Reads fail once this instant has passed, however often bytes arrive; none: no limit. A
    // read that fails for it says so (HANDSHAKE_DEADLINE_TEXT).
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { deadline_ = deadline; }
    // Moves the deadline on by time that was not the server's to use.
    void extend_deadline(std::chrono::steady_clock::duration by);
    bool deadline_passed() const { return deadline_passed_; }

    // One recv of at most `size` bytes within the I/O time-out and the deadline: the count read,
    // 0 at the end of the stream, or -1 with errno set (EAGAIN after the I/O time-out, ETIMEDOUT
    // once the deadline has passed).
    ssize_t receive_some(uint8_t *data, size_t size);

private:
    static constexpr size_t READ_BUFFER = 65536;
    // One receive into the buffer; an error at failure or the end of the stream.
    VncResult<void> refill();
    VncError read_error(int error_number) const;

    int fd_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    std::chrono::milliseconds io_timeout_{0};  // 0: none
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool deadline_passed_ = false;
};

// Text of a socket error number, as "I/O error: " shows it.
std::string os_error_text(int error_number);

// Whether the socket `fd` became readable (or ended) within `wait`, without one for as long as it
// takes; false as well once the descriptor `wake` is readable.
VncResult<bool> wait_for_socket(int fd, std::optional<std::chrono::milliseconds> wait, int wake);

// Resolves `host` (an IPv6 address may be given in brackets) and connects to the first address
// that answers within the connect time-out, with TCP no-delay, the handshake's I/O time-outs and
// a TCP user time-out of LIVENESS_BOUND.
// A time-out or refusal of the last address gives the user-facing Connect message. Once `stop`
// is set, a connect in progress is abandoned within a few tens of milliseconds.
VncResult<std::unique_ptr<TcpStream>> connect_tcp(const std::string &host, uint16_t port,
                                                  const std::atomic<bool> *stop = nullptr);

}  // namespace vnc
