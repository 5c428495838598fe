#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vnc/config.h"
#include "vnc/framebuffer.h"
#include "vnc/inflate_stream.h"
#include "vnc/transport.h"

// Tight rectangles: fill, JPEG and basic compression over four zlib streams kept for the
// whole connection.
namespace vnc {

inline constexpr size_t TIGHT_MIN_COMPRESSED = 12;
inline constexpr size_t TIGHT_COMPRESSED_CAP = 16777216;
inline constexpr size_t TIGHT_JPEG_CAP = 8388608;

class TightDecoder {
public:
    TightDecoder();
    ~TightDecoder();
    TightDecoder(const TightDecoder &) = delete;
    TightDecoder &operator=(const TightDecoder &) = delete;

    VncResult<void> decode_rect(VncTransport &in, Framebuffer &fb, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h, Depth depth);

private:
    struct Rect {
        uint16_t x, y, w, h;
    };

    VncResult<void> decode_jpeg(VncTransport &in, Framebuffer &fb, Rect r);
    VncResult<void> decode_basic(VncTransport &in, Framebuffer &fb, Rect r, uint8_t control, Depth depth);
    VncResult<void> read_tight_data(VncTransport &in, unsigned stream, size_t expected);
    void blit_raw_data(Framebuffer &fb, Rect r, Depth depth) const;
    // An index past the palette is a protocol error.
    VncResult<void> blit_palette_data(Framebuffer &fb, Rect r, const std::vector<uint8_t> &palette) const;
    void blit_gradient_data(Framebuffer &fb, Rect r, Depth depth) const;

    std::vector<uint8_t> input_;
    std::vector<uint8_t> output_;
    std::array<InflateStream, 4> streams_;
    void *jpeg_ = nullptr;  // TurboJPEG handle, made at the first JPEG rectangle
};

// Reads Tight's 1- to 3-byte length.
VncResult<size_t> read_compact_length(VncTransport &in);

}  // namespace vnc
