#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "vnc/error.h"

// The session's copy of the remote desktop, rows top to bottom, no padding, in the window's own
// pixels: the words 0xffRRGGBB of QImage::Format_RGB32 (bytes blue, green, red, alpha), which the
// decoders write once and the window draws as they are. The worker writes it; once shared, the
// view reads it under the session's lock, which every write holds, and may hold on to its pixels
// past a resize, after which they are never written again.
namespace vnc {

inline constexpr uint16_t MAX_FRAMEBUFFER_SIDE = 8192;

// A rectangle of framebuffer pixels.
struct PixelArea {
    uint16_t x = 0, y = 0, w = 0, h = 0;

    bool empty() const { return w == 0 || h == 0; }
    // The smallest area that holds both.
    PixelArea united(const PixelArea &other) const;
    bool operator==(const PixelArea &) const = default;
};

class Framebuffer {
public:
    // Black and opaque; each side must be 1..=8192.
    static VncResult<Framebuffer> create(uint16_t width, uint16_t height);
    // A copy has pixels of its own.
    Framebuffer(const Framebuffer &other);
    Framebuffer &operator=(const Framebuffer &other);
    Framebuffer(Framebuffer &&) = default;
    Framebuffer &operator=(Framebuffer &&) = default;

    // Keeps the overlapping top-left area; new areas are black. The same size changes nothing.
    VncResult<void> resize(uint16_t width, uint16_t height);

    // The rectangle must lie wholly inside; touching the right or bottom edge is fine.
    VncResult<void> validate_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h) const;

    // Copies w*h packed pixels in the framebuffer's own words 0xffRRGGBB (QImage::Format_RGB32);
    // their alpha byte is forced to 255. Data of another length than w*h*4 bytes is refused.
    VncResult<void> blit_rgb32(uint16_t x, uint16_t y, uint16_t w, uint16_t h, std::span<const uint8_t> data);

    // Stores the pixel word `colour` unchanged into every pixel of the rectangle.
    VncResult<void> fill_rect(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint32_t colour);

    // Direct access for a decoder that writes an area it has validated, while it lasts: the
    // shared lock is held (so the writer reads nothing from the network meanwhile) and the area
    // counts as changed.
    class Writing {
    public:
        ~Writing();
        Writing(const Writing &) = delete;
        Writing &operator=(const Writing &) = delete;

        // Byte address of pixel (column, row).
        uint8_t *pixel_at(uint16_t column, uint16_t row) const {
            return fb_.pixels_->data() + (size_t(row) * fb_.width_ + column) * 4;
        }
        size_t stride() const { return size_t(fb_.width_) * 4; }

    private:
        friend class Framebuffer;
        Writing(Framebuffer &fb, PixelArea area);
        Framebuffer &fb_;
        PixelArea area_;
        std::unique_lock<std::recursive_mutex> lock_;
    };
    Writing write(PixelArea area) { return Writing(*this, area); }

    // From now on every write holds `lock`, under which others may read the pixels.
    void share_under(std::recursive_mutex &lock) { lock_ = &lock; }
    // The area written since the last call: all of it once new or resized. Under the shared lock.
    PixelArea take_changed();

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    const std::vector<uint8_t> &pixels() const { return *pixels_; }
    // The pixels, kept alive for as long as the holder wants them: a resize gives the framebuffer
    // new ones.
    std::shared_ptr<const std::vector<uint8_t>> shared_pixels() const { return pixels_; }

private:
    Framebuffer(uint16_t width, uint16_t height);
    std::unique_lock<std::recursive_mutex> hold() const;

    uint16_t width_;
    uint16_t height_;
    std::shared_ptr<std::vector<uint8_t>> pixels_;
    std::recursive_mutex *lock_ = nullptr;
    PixelArea changed_;
};

// An opaque colour as a pixel word, as fill_rect takes it.
constexpr uint32_t colour_word(uint8_t r, uint8_t g, uint8_t b) {
    return 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

}  // namespace vnc
