#pragma once

#include <cstddef>
#include <cstdint>

#include "vnc/config.h"

// Conversion of the session's pixel format into the framebuffer's RGBA.
namespace vnc {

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

// One pixel of the wire format to RGBA with alpha 255; 16-bit channels widen by repeating
// their top bits.
inline void convert_pixel(Depth depth, const uint8_t *in, uint8_t *out) {
    switch (depth) {
        case Depth::True32:
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            break;
        case Depth::High16: {
            const unsigned v = in[0] | unsigned(in[1]) << 8;
            const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            out[0] = uint8_t(r << 3 | r >> 2);
            out[1] = uint8_t(g << 2 | g >> 4);
            out[2] = uint8_t(b << 3 | b >> 2);
            break;
        }
        case Depth::Low8: {
            const unsigned v = in[0];
            out[0] = scale_channel(v & 7, 7);
            out[1] = scale_channel((v >> 3) & 7, 7);
            out[2] = scale_channel(v >> 6, 3);
            break;
        }
    }
    out[3] = 255;
}

// One Tight pixel to RGBA with alpha 255: 24-bit ones are red, green and blue bytes whatever the
// pixel format's shifts; 16-bit channels are scaled, not bit-repeated.
inline void convert_tight_pixel(Depth depth, const uint8_t *in, uint8_t *out) {
    if (depth == Depth::True32) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
        return;
    }
    if (depth == Depth::High16) {
        const unsigned v = in[0] | unsigned(in[1]) << 8;
        out[0] = scale_channel(v >> 11, 31);
        out[1] = scale_channel((v >> 5) & 63, 63);
        out[2] = scale_channel(v & 31, 31);
        out[3] = 255;
        return;
    }
    convert_pixel(depth, in, out);
}

// The colour of one converted pixel as Framebuffer::fill_rect takes it.
inline uint32_t packed(const uint8_t *rgba_pixel) {
    return uint32_t(rgba_pixel[0]) | uint32_t(rgba_pixel[1]) << 8 | uint32_t(rgba_pixel[2]) << 16 |
           uint32_t(rgba_pixel[3]) << 24;
}

}  // namespace vnc
