#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vnc/config.h"
#include "vnc/framebuffer.h"
#include "vnc/inflate_stream.h"
#include "vnc/transport.h"

// ZRLE rectangles: one zlib stream for the whole connection, 64x64 tiles.
namespace vnc {

inline constexpr size_t ZRLE_COMPRESSED_CAP = 16777216;
inline constexpr size_t ZRLE_INFLATE_PER_TILE = 16384;
inline constexpr size_t ZRLE_INFLATE_STEP = 65536;
inline constexpr uint16_t ZRLE_TILE = 64;

class ZrleDecoder {
public:
    VncResult<void> decode_rect(VncTransport &in, Framebuffer &fb, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h, Depth depth);

private:
    VncResult<void> inflate_rect(size_t cap);

    std::vector<uint8_t> input_;
    std::vector<uint8_t> output_;
    std::vector<uint8_t> tile_;
    InflateStream stream_;
};

// Draws the tiles of an inflated rectangle through `tile`, a scratch buffer that a caller keeps
// from rectangle to rectangle; a later tile's error leaves earlier tiles drawn.
VncResult<void> decode_zrle_tiles(std::span<const uint8_t> data, Framebuffer &fb, uint16_t x, uint16_t y,
                                  uint16_t w, uint16_t h, Depth depth, std::vector<uint8_t> &tile);

}  // namespace vnc
