/*
 * Keeps the desktop's pixels in a shared buffer and tracks the area changed since it was last
 * asked for. Pixel writes go through a Writing, which takes the shared lock, if one is set, when
 * it is built and merges its area into changed_ when it ends. Callers validate the rectangle
 * first, as pixel_at checks nothing. A resize swaps in a new buffer, so holders of the old one are
 * undisturbed.
 */
#include "vnc/framebuffer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace vnc {
namespace {

// The cap limits the buffer to 8192 * 8192 * 4 bytes, which is 256 MiB.
VncResult<void> check_size(uint16_t width, uint16_t height) {
    if (width < 1 || width > MAX_FRAMEBUFFER_SIDE || height < 1 || height > MAX_FRAMEBUFFER_SIDE)
        return VncError::bounds("invalid framebuffer dimensions " + std::to_string(width) + "x" +
                                std::to_string(height) + " (allowed 1..=8192)");
    return {};
}

// Both sides must be at least 1, as check_size ensures, because the first row is written
// unconditionally and then copied to the others.
std::shared_ptr<std::vector<uint8_t>> black_pixels(uint16_t width, uint16_t height) {
    const size_t row = size_t(width) * 4;
    auto shared = std::make_shared<std::vector<uint8_t>>(row * height, 0);
    std::vector<uint8_t> &pixels = *shared;
    for (size_t i = 3; i < row; i += 4) pixels[i] = 255;
    for (size_t r = 1; r < height; ++r) std::memcpy(pixels.data() + r * row, pixels.data(), row);
    return shared;
}

}  // namespace

PixelArea PixelArea::united(const PixelArea &other) const {
    // An empty area is skipped rather than merged, since its default position 0,0 would stretch
    // the result to the top-left corner.
    if (other.empty()) return *this;
    if (empty()) return other;
    const uint16_t left = std::min(x, other.x), top = std::min(y, other.y);
    // {10,10,5,5} and {20,12,4,4} give right 24 and bottom 16, so the union is {10,10,14,6}.
    const uint16_t right = uint16_t(std::max(x + w, other.x + other.w));
    const uint16_t bottom = uint16_t(std::max(y + h, other.y + other.h));
    return {left, top, uint16_t(right - left), uint16_t(bottom - top)};
}

Framebuffer::Framebuffer(uint16_t width, uint16_t height)
    : width_(width), height_(height), pixels_(black_pixels(width, height)), changed_{0, 0, width, height} {}

// The copy points to the same mutex as the original, which neither of them owns.
Framebuffer::Framebuffer(const Framebuffer &other)
    : width_(other.width_),
      height_(other.height_),
      pixels_(std::make_shared<std::vector<uint8_t>>(*other.pixels_)),
      lock_(other.lock_),
      changed_(other.changed_) {}

Framebuffer &Framebuffer::operator=(const Framebuffer &other) {
    // The copy is made before anything is replaced, so a failed allocation leaves this object as
    // it was.
    if (this != &other) *this = Framebuffer(other);
    return *this;
}

Framebuffer::Writing::Writing(Framebuffer &fb, PixelArea area) : fb_(fb), area_(area), lock_(fb.hold()) {}

// The body runs before lock_ is destroyed, so changed_ is updated while the lock is still held.
Framebuffer::Writing::~Writing() { fb_.changed_ = fb_.changed_.united(area_); }

// Before share_under has been called the result owns no mutex and locking costs nothing.
std::unique_lock<std::recursive_mutex> Framebuffer::hold() const {
    return lock_ ? std::unique_lock<std::recursive_mutex>(*lock_) : std::unique_lock<std::recursive_mutex>();
}

PixelArea Framebuffer::take_changed() { return std::exchange(changed_, PixelArea{}); }

VncResult<Framebuffer> Framebuffer::create(uint16_t width, uint16_t height) {
    VNC_TRY(check_size(width, height));
    return Framebuffer(width, height);
}

VncResult<void> Framebuffer::resize(uint16_t width, uint16_t height) {
    VNC_TRY(check_size(width, height));
    if (width == width_ && height == height_) return {};
    // New pixels, so that whoever holds the old ones goes on reading them unchanged.
    auto next = black_pixels(width, height);
    const size_t row_bytes = size_t(std::min(width, width_)) * 4;
    // Old and new rows differ in length, so each side steps by its own width.
    for (size_t row = 0; row < std::min(height, height_); ++row)
        std::memcpy(next->data() + row * width * 4, pixels_->data() + row * width_ * 4, row_bytes);
    // The lock is taken only for the swap, so readers do not wait for the allocation and copying.
    // Pixels, sizes and changed area must change together under it.
    const auto held = hold();
    pixels_ = std::move(next);
    width_ = width;
    height_ = height;
    changed_ = {0, 0, width, height};
    return {};
}

VncResult<void> Framebuffer::validate_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h) const {
    // Summed in 32 bits: in 16 bits, 65000 + 1000 would wrap to 464 and look as if it fitted.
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

VncResult<void> Framebuffer::blit_rgb32(uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                       std::span<const uint8_t> data) {
    VNC_TRY(validate_rect(x, y, w, h));
    const size_t expected = size_t(w) * h * 4;
    // Checked before the first write, so data of the wrong length changes no pixel.
    if (data.size() != expected)
        return VncError::bounds("blit_rgba buffer length " + std::to_string(data.size()) + " != expected " +
                                std::to_string(expected));
    if (w == 0 || h == 0) return {};
    const Writing writing = write({x, y, w, h});
    const size_t row_bytes = size_t(w) * 4;
    for (size_t r = 0; r < h; ++r) {
        uint8_t *dst = writing.pixel_at(x, uint16_t(y + r));
        std::memcpy(dst, data.data() + r * row_bytes, row_bytes);
        // The source's fourth byte may hold anything, while the framebuffer's pixels must stay
        // opaque.
        for (size_t i = 3; i < row_bytes; i += 4) dst[i] = 255;
    }
    return {};
}

// Unlike blit_rgb32, this does not force alpha, so the caller's colour has to carry 0xff in its
// top byte, as colour_word provides.
VncResult<void> Framebuffer::fill_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t colour) {
    VNC_TRY(validate_rect(x, y, w, h));
    if (w == 0 || h == 0) return {};
    const Writing writing = write({x, y, w, h});
    // The first row pixel by pixel, the others as copies of it: a desktop-wide fill is a few
    // hundred megabytes at the largest size.
    uint8_t *first = writing.pixel_at(x, y);
    for (size_t c = 0; c < w; ++c) std::memcpy(first + c * 4, &colour, 4);
    for (size_t r = 1; r < h; ++r) std::memcpy(writing.pixel_at(x, uint16_t(y + r)), first, size_t(w) * 4);
    return {};
}

}  // namespace vnc
