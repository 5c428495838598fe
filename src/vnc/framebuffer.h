#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vnc/error.h"

// The session worker's own copy of the remote desktop: RGBA, rows top to bottom, no padding.
namespace vnc {

inline constexpr uint16_t MAX_FRAMEBUFFER_SIDE = 8192;

class Framebuffer {
public:
    // Black and opaque; each side must be 1..=8192.
    static VncResult<Framebuffer> create(uint16_t width, uint16_t height);

    // Keeps the overlapping top-left area; new areas are black. The same size changes nothing.
    VncResult<void> resize(uint16_t width, uint16_t height);

    // The rectangle must lie wholly inside; touching the right or bottom edge is fine.
    VncResult<void> validate_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h) const;

    // Copies w*h packed RGBA pixels; alpha is forced to 255.
    VncResult<void> blit_rgba(uint16_t x, uint16_t y, uint16_t w, uint16_t h, std::span<const uint8_t> data);

    // Stores `colour` (red in the low byte) unchanged into every pixel of the rectangle.
    VncResult<void> fill_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t colour);

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    const std::vector<uint8_t> &pixels() const { return pixels_; }
    // Byte address of pixel (column, row); callers have validated the rectangle they write.
    uint8_t *pixel_at(uint16_t column, uint16_t row) {
        return pixels_.data() + (size_t(row) * width_ + column) * 4;
    }
    size_t stride() const { return size_t(width_) * 4; }

private:
    Framebuffer(uint16_t width, uint16_t height);
    uint16_t width_;
    uint16_t height_;
    std::vector<uint8_t> pixels_;
};

// A 32-bit colour as fill_rect takes it.
constexpr uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

}  // namespace vnc
