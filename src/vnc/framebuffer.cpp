#include "vnc/framebuffer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vnc {
namespace {

VncResult<void> check_size(uint16_t width, uint16_t height) {
    if (width < 1 || width > MAX_FRAMEBUFFER_SIDE || height < 1 || height > MAX_FRAMEBUFFER_SIDE)
        return VncError::bounds("invalid framebuffer dimensions " + std::to_string(width) + "x" +
                                std::to_string(height) + " (allowed 1..=8192)");
    return {};
}

std::vector<uint8_t> black_pixels(uint16_t width, uint16_t height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    return pixels;
}

}  // namespace

Framebuffer::Framebuffer(uint16_t width, uint16_t height)
    : width_(width), height_(height), pixels_(black_pixels(width, height)) {}

VncResult<Framebuffer> Framebuffer::create(uint16_t width, uint16_t height) {
    VNC_TRY(check_size(width, height));
    return Framebuffer(width, height);
}

VncResult<void> Framebuffer::resize(uint16_t width, uint16_t height) {
    VNC_TRY(check_size(width, height));
    if (width == width_ && height == height_) return {};
    std::vector<uint8_t> next = black_pixels(width, height);
    const size_t row_bytes = size_t(std::min(width, width_)) * 4;
    for (size_t row = 0; row < std::min(height, height_); ++row)
        std::memcpy(next.data() + row * width * 4, pixels_.data() + row * width_ * 4, row_bytes);
    pixels_ = std::move(next);
    width_ = width;
    height_ = height;
    return {};
}

VncResult<void> Framebuffer::validate_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h) const {
    if (uint32_t(x) + w > 0xFFFF)
        return VncError::bounds("rect x overflow: x=" + std::to_string(x) + ", w=" + std::to_string(w));
    if (uint32_t(y) + h > 0xFFFF)
        return VncError::bounds("rect y overflow: y=" + std::to_string(y) + ", h=" + std::to_string(h));
    if (x + w > width_ || y + h > height_)
        return VncError::bounds("rect (" + std::to_string(x) + "," + std::to_string(y) + " " +
                                std::to_string(w) + "x" + std::to_string(h) + ") exceeds framebuffer (" +
                                std::to_string(width_) + "x" + std::to_string(height_) + ")");
    return {};
}

VncResult<void> Framebuffer::blit_rgba(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                       std::span<const uint8_t> data) {
    VNC_TRY(validate_rect(x, y, w, h));
    const size_t expected = size_t(w) * h * 4;
    if (data.size() != expected)
        return VncError::bounds("blit_rgba buffer length " + std::to_string(data.size()) + " != expected " +
                                std::to_string(expected));
    const size_t row_bytes = size_t(w) * 4;
    for (size_t r = 0; r < h; ++r) {
        uint8_t *dst = pixel_at(x, uint16_t(y + r));
        std::memcpy(dst, data.data() + r * row_bytes, row_bytes);
        for (size_t i = 3; i < row_bytes; i += 4) dst[i] = 255;
    }
    return {};
}

VncResult<void> Framebuffer::fill_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t colour) {
    VNC_TRY(validate_rect(x, y, w, h));
    for (size_t r = 0; r < h; ++r) {
        uint8_t *row = pixel_at(x, uint16_t(y + r));
        for (size_t c = 0; c < w; ++c) {
            row[c * 4 + 0] = uint8_t(colour);
            row[c * 4 + 1] = uint8_t(colour >> 8);
            row[c * 4 + 2] = uint8_t(colour >> 16);
            row[c * 4 + 3] = uint8_t(colour >> 24);
        }
    }
    return {};
}

}  // namespace vnc
