#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "vnc/transport.h"

namespace vnc {

// A connected TCP socket. Reads and writes block up to the I/O time-out; writes never raise
// SIGPIPE.
class TcpStream final : public VncTransport {
public:
    explicit TcpStream(int fd) : fd_(fd) {}
    ~TcpStream() override;
    TcpStream(const TcpStream &) = delete;
    TcpStream &operator=(const TcpStream &) = delete;

    VncResult<void> read_exact(std::span<uint8_t> out) override;
    VncResult<void> write_all(std::span<const uint8_t> data) override;
    VncResult<void> flush() override { return {}; }
    VncResult<std::optional<uint8_t>> poll_byte(std::chrono::milliseconds wait) override;
    void set_io_timeout(std::chrono::milliseconds timeout) override;

    int fd() const { return fd_; }
    // Gives up the socket to a new owner (the TLS stream).
    int release();

private:
    int fd_;
};

// Text of a socket error number, as "I/O error: " shows it.
std::string os_error_text(int error_number);

// Resolves `host` (an IPv6 address may be given in brackets) and connects to the first address
// that answers within the connect time-out, with TCP no-delay and the handshake's I/O time-outs.
// A time-out or refusal of the last address gives the user-facing Connect message.
VncResult<std::unique_ptr<TcpStream>> connect_tcp(const std::string &host, uint16_t port);

}  // namespace vnc
