/*
 * Builds server bytes for the tests and compresses data the way a server's zlib stream would.
 * Calls on Wire append and return the same object, so a message is written as one chain in wire
 * order. Output from Deflater goes in through compact for its length and raw for its bytes.
 */
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vnc/transport.h"

// Builders of server bytes for crafted fixtures.
namespace vnc_test {

struct Wire {
    std::vector<uint8_t> bytes;

    // Keeps the low eight bits, which lets u16 pass its value unmasked: u16(0x0140) appends 01 and
    // then 40, high byte first.
    Wire &u8(unsigned v) {
        bytes.push_back(uint8_t(v));
        return *this;
    }
    Wire &u16(unsigned v) { return u8(v >> 8).u8(v); }
    Wire &u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Wire &raw(const std::vector<uint8_t> &data) {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    Wire &text(const std::string &s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Wire &repeat(uint8_t v, size_t n) {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }
    // Encodings are signed; the cast keeps the bit pattern, so -1 goes out as FF FF FF FF.
    Wire &rect(unsigned x, unsigned y, unsigned w, unsigned h, int32_t encoding) {
        return u16(x).u16(y).u16(w).u16(h).u32(uint32_t(encoding));
    }
    // Tight's 1- to 3-byte length.
    Wire &compact(size_t n) {
        // 127 fits one byte, 128 becomes 80 01 and 16384 becomes 80 80 01. The third byte keeps
        // eight bits, so n must stay below 4194304.
        u8((n & 0x7F) | (n > 0x7F ? 0x80 : 0));
        if (n > 0x7F) u8(((n >> 7) & 0x7F) | (n > 0x3FFF ? 0x80 : 0));
        if (n > 0x3FFF) u8(n >> 14);
        return *this;
    }
    vnc::MemoryStream stream() const { return vnc::MemoryStream(bytes); }
};

// Version 3.8, security None, ServerInit of a `width` x `height` desktop named `name`.
inline Wire greeting(unsigned width, unsigned height, const std::string &name = "desk") {
    return Wire{}
        .text("RFB 003.008\n")
        .u8(1)
        .u8(1)
        .u32(0)
        .u16(width)
        .u16(height)
        .repeat(0, 16)
        .u32(uint32_t(name.size()))
        .text(name);
}

// An empty needle is found in any haystack that is not empty itself.
inline bool contains(const std::vector<uint8_t> &haystack, const std::vector<uint8_t> &needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// One zlib deflate stream kept across calls, flushed to a byte boundary after each.
class Deflater {
public:
    Deflater() {
        if (deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    }
    ~Deflater() { deflateEnd(&z_); }
    std::vector<uint8_t> compress(const std::vector<uint8_t> &in) {
        // There is one deflate call and no loop, so the buffer has spare room for the zlib header
        // and the flush marker even when the data does not shrink.
        std::vector<uint8_t> out(in.size() + 1024);
        z_.next_in = const_cast<Bytef *>(in.data());
        z_.avail_in = uInt(in.size());
        z_.next_out = out.data();
        z_.avail_out = uInt(out.size());
        // A sync flush puts out everything given so far but keeps the stream open, so a later call
        // can refer back to this data.
        deflate(&z_, Z_SYNC_FLUSH);
        out.resize(out.size() - z_.avail_out);
        return out;
    }

private:
    z_stream z_{};
};

}  // namespace vnc_test
