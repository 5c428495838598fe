#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vnc/config.h"
#include "vnc/framebuffer.h"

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

// A pixel's red, green and blue levels, each from 0 to its channel's maximum.
using Channels = std::array<unsigned, 3>;

// The maximum of each channel in the pixel format asked for at `depth`.
constexpr Channels channel_maxima(Depth depth) {
    switch (depth) {
        case Depth::True32:
            return {255, 255, 255};
        case Depth::High16:
            return {31, 63, 31};
        case Depth::Low8:
            break;
    }
    return {7, 7, 3};
}

// The channels of a 16-bit (red 5, green 6, blue 5 from the top) or 8-bit (red in bits 0-2,
// green 3-5, blue 6-7) pixel value.
constexpr Channels split_pixel_value(Depth depth, unsigned value) {
    if (depth == Depth::High16) return {value >> 11, (value >> 5) & 63, value & 31};
    return {value & 7, (value >> 3) & 7, value >> 6};
}

// A channel of `max` levels on the framebuffer's 0..255: level × 255 / max, rounded down, as
// TigerVNC widens them. The 16- and 8-bit formats go through here in every encoding, so that a
// colour of the desktop looks the same whichever encoding the server sends it in.
constexpr uint8_t widen_channel(unsigned level, unsigned max) { return uint8_t(level * 255 / max); }

// The opaque framebuffer word of a pixel's channels at `depth`.
constexpr uint32_t channels_word(Depth depth, const Channels &channels) {
    if (depth == Depth::True32)
        return colour_word(uint8_t(channels[0]), uint8_t(channels[1]), uint8_t(channels[2]));
    const Channels max = channel_maxima(depth);
    return colour_word(widen_channel(channels[0], max[0]), widen_channel(channels[1], max[1]),
                       widen_channel(channels[2], max[2]));
}

// The channels of one pixel as Raw, Cursor and ZRLE data carry it: 32-bit pixels in the
// framebuffer's own order (their fourth byte, which ZRLE leaves out, is not read), others as
// little-endian values.
inline Channels wire_channels(Depth depth, const uint8_t *in) {
    if (depth == Depth::True32) return {in[RED], in[GREEN], in[BLUE]};
    return split_pixel_value(depth, depth == Depth::High16 ? in[0] | unsigned(in[1]) << 8 : in[0]);
}

// The channels of one Tight pixel: the 24-bit ones are red, green and blue bytes whatever the
// pixel format's shifts; the others are as on the wire.
inline Channels tight_channels(Depth depth, const uint8_t *in) {
    if (depth == Depth::True32) return {in[0], in[1], in[2]};
    return wire_channels(depth, in);
}

// Stores a pixel word at `out`.
inline void put_word(uint32_t word, uint8_t *out) { std::memcpy(out, &word, 4); }

// One pixel of Raw, Cursor or ZRLE data to a framebuffer pixel with alpha 255.
inline void convert_pixel(Depth depth, const uint8_t *in, uint8_t *out) {
    put_word(channels_word(depth, wire_channels(depth, in)), out);
}

// One Tight pixel to a framebuffer pixel with alpha 255.
inline void convert_tight_pixel(Depth depth, const uint8_t *in, uint8_t *out) {
    put_word(channels_word(depth, tight_channels(depth, in)), out);
}

// The colour of one converted pixel as Framebuffer::fill_rect takes it.
inline uint32_t packed(const uint8_t *pixel) {
    uint32_t word = 0;
    std::memcpy(&word, pixel, 4);
    return word;
}

}  // namespace vnc
