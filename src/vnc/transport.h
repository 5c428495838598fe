#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vnc/error.h"

// The byte stream of one session: plain TCP, TLS over TCP, or bytes held in memory.
namespace vnc {

class VncTransport {
public:
    virtual ~VncTransport() = default;

    // Reads exactly `out.size()` bytes; an early end of stream is an Io error.
    virtual VncResult<void> read_exact(std::span<uint8_t> out) = 0;
    // Writes the whole buffer; a stream that accepts nothing more is an Io error.
    virtual VncResult<void> write_all(std::span<const uint8_t> data) = 0;
    // Sends what is buffered (TLS records) at once.
    virtual VncResult<void> flush() = 0;
    // One byte when it arrives within `wait`; nothing when the peer stayed silent.
    virtual VncResult<std::optional<uint8_t>> poll_byte(std::chrono::milliseconds wait) = 0;
    // Whether bytes arrived (or the stream ended) within `wait`, without one for as long as it
    // takes; false as well once the descriptor `wake` is readable.
    virtual VncResult<bool> wait_readable(std::optional<std::chrono::milliseconds> wait, int wake) = 0;
    // Time-out of every later read_exact (and write on a socket).
    virtual void set_io_timeout(std::chrono::milliseconds timeout) = 0;

    VncResult<uint8_t> read_u8();
    VncResult<uint16_t> read_u16();
    VncResult<uint32_t> read_u32();
    VncResult<int32_t> read_i32();
    // Reads `n` bytes into `out`, resizing it first.
    VncResult<void> read_into(std::vector<uint8_t> &out, size_t n);
    VncResult<void> skip(size_t n);
    VncResult<void> write(const std::vector<uint8_t> &data) { return write_all(data); }
};

// Bytes given up front: crafted fixtures for tests, recorded streams for benchmarks.
class MemoryStream final : public VncTransport {
public:
    explicit MemoryStream(std::vector<uint8_t> input) : input_(std::move(input)) {}

    VncResult<void> read_exact(std::span<uint8_t> out) override;
    VncResult<void> write_all(std::span<const uint8_t> data) override;
    VncResult<void> flush() override { return {}; }
    VncResult<std::optional<uint8_t>> poll_byte(std::chrono::milliseconds wait) override;
    VncResult<bool> wait_readable(std::optional<std::chrono::milliseconds>, int) override {
        return remaining() > 0;
    }
    void set_io_timeout(std::chrono::milliseconds) override {}

    size_t remaining() const { return input_.size() - position_; }
    void rewind() { position_ = 0; }
    const std::vector<uint8_t> &written() const { return written_; }

private:
    std::vector<uint8_t> input_;
    size_t position_ = 0;
    std::vector<uint8_t> written_;
};

}  // namespace vnc
