/*
 * Builds fixed-width big-endian reads and bounded skipping on the virtual read_exact, so that a
 * transport gets them all from that one override. The in-memory stream serves the same interface
 * from a vector and a read position, and collects what is written in a separate vector.
 */
#include "vnc/transport.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vnc {

VncResult<uint8_t> VncTransport::read_u8() {
    uint8_t b = 0;
    VNC_TRY(read_exact({&b, 1}));
    return b;
}

VncResult<uint16_t> VncTransport::read_u16() {
    std::array<uint8_t, 2> b{};
    VNC_TRY(read_exact(b));
    return uint16_t(b[0] << 8 | b[1]);
}

VncResult<uint32_t> VncTransport::read_u32() {
    std::array<uint8_t, 4> b{};
    VNC_TRY(read_exact(b));
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

VncResult<int32_t> VncTransport::read_i32() {
    auto v = read_u32();
    if (!v) return std::move(v).error();
    // Keeps the bit pattern: FF FF FF FF becomes -1.
    return int32_t(*v);
}

VncResult<void> VncTransport::read_into(std::vector<uint8_t> &out, size_t n) {
    out.resize(n);
    return read_exact(out);
}

VncResult<void> VncTransport::skip(size_t n) {
    // Discards through a fixed buffer, so a large n costs no allocation: 10000 is read as 4096,
    // 4096 and 1808.
    std::array<uint8_t, 4096> scratch{};
    while (n > 0) {
        const size_t chunk = std::min(n, scratch.size());
        VNC_TRY(read_exact({scratch.data(), chunk}));
        n -= chunk;
    }
    return {};
}

VncResult<void> MemoryStream::read_exact(std::span<uint8_t> out) {
    if (out.size() > remaining()) {
        // A short read uses up the rest of the input, so later non-empty reads fail too until
        // rewind.
        position_ = input_.size();
        return VncError::io(SHORT_READ_TEXT);
    }
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!out.empty()) std::memcpy(out.data(), input_.data() + position_, out.size());
    position_ += out.size();
    return {};
}

VncResult<void> MemoryStream::write_all(std::span<const uint8_t> data) {
    written_.insert(written_.end(), data.begin(), data.end());
    return {};
}

VncResult<std::optional<uint8_t>> MemoryStream::poll_byte(std::chrono::milliseconds) {
    if (remaining() == 0) return std::optional<uint8_t>{};
    return std::optional<uint8_t>(input_[position_++]);
}

}  // namespace vnc
