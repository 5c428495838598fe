#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vnc/config.h"

// Conversion of the session's pixel format into the framebuffer's pixels: the words 0xffRRGGBB of
// the window's own images (QImage::Format_RGB32), bytes blue, green, red and alpha in memory.
namespace vnc {

// The bytes of a framebuffer pixel.
enum : size_t { BLUE = 0, GREEN = 1, RED = 2, ALPHA = 3 };

// Bytes of one pixel in Raw and Cursor data.
constexpr size_t bytes_per_pixel(Depth depth) {
    return depth == Depth::True32 ? 4 : depth == Depth::High16 ? 2 : 1;
}

// Bytes of one compressed pixel in ZRLE and of one Tight pixel.
constexpr size_t compact_pixel_bytes(Depth depth) {
    return depth == Depth::True32 ? 3 : depth == Depth::High16 ? 2 : 1;
}

// Scales a channel of `max` levels to 0..255, rounding down.
constexpr uint8_t scale_channel(unsigned value, unsigned max) { return uint8_t(value * 255 / max); }

// Puts a colour into the framebuffer pixel at `out`, opaque.
inline void put_colour(uint8_t red, uint8_t green, uint8_t blue, uint8_t *out) {
    out[BLUE] = blue;
    out[GREEN] = green;
    out[RED] = red;
    out[ALPHA] = 255;
}

// One pixel of the wire format to a framebuffer pixel with alpha 255; 16-bit channels widen by
// repeating their top bits. The 32-bit format asked for is the framebuffer's own.
inline void convert_pixel(Depth depth, const uint8_t *in, uint8_t *out) {
    switch (depth) {
        case Depth::True32:
            std::memcpy(out, in, 3);
            out[ALPHA] = 255;
            return;
        case Depth::High16: {
            const unsigned v = in[0] | unsigned(in[1]) << 8;
            const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            put_colour(uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), out);
            return;
        }
        case Depth::Low8: {
            const unsigned v = in[0];
            put_colour(scale_channel(v & 7, 7), scale_channel((v >> 3) & 7, 7), scale_channel(v >> 6, 3),
                       out);
            return;
        }
    }
}

// One Tight pixel to a framebuffer pixel with alpha 255: 24-bit ones are red, green and blue bytes
// whatever the pixel format's shifts; 16-bit channels are scaled, not bit-repeated.
inline void convert_tight_pixel(Depth depth, const uint8_t *in, uint8_t *out) {
    if (depth == Depth::True32) return put_colour(in[0], in[1], in[2], out);
    if (depth == Depth::High16) {
        const unsigned v = in[0] | unsigned(in[1]) << 8;
        return put_colour(scale_channel(v >> 11, 31), scale_channel((v >> 5) & 63, 63),
                          scale_channel(v & 31, 31), out);
    }
    convert_pixel(depth, in, out);
}

// The colour of one converted pixel as Framebuffer::fill_rect takes it.
inline uint32_t packed(const uint8_t *pixel) {
    uint32_t word = 0;
    std::memcpy(&word, pixel, 4);
    return word;
}

}  // namespace vnc
