#pragma once

#include "rdp/types.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The pictures of one RDP tab between the engine's drawing buffer and the window, updated in
// place with what changed, and the repaint pacing.
namespace app::rdp_frame {

// A picture of 4-byte pixels (blue, green, red, filler) in packed rows.
struct PixelBuffer {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;

    // Makes it width x height, reallocating only when the size changes; true when it changed.
    bool resize(uint32_t new_width, uint32_t new_height);
    QRect rect() const { return QRect(0, 0, int(width), int(height)); }
};

// Copies the painted rectangles of `update` into `to` and returns their bounding rectangle; the
// whole frame when `to` had another size. An update whose rows do not fit its bytes copies nothing.
QRect copy_damage(const rdp::FrameUpdate &update, PixelBuffer &to);

// A picture the window shows: its image hands out copies that share the pixels, which are then
// changed in place (never through the image, so no copy of them is ever made). A copy still held
// keeps its pixels alive after a resize.
class SharedPicture {
public:
    // Makes it width x height, with new pixels only when the size changes; true when it changed.
    bool resize(uint32_t width, uint32_t height);
    void clear();
    // Format_RGB32, null when empty.
    const QImage &image() const { return image_; }
    uint8_t *pixels() const { return pixels_.get(); }

private:
    std::shared_ptr<uint8_t[]> pixels_;
    QImage image_;
};

// Copies `rect` of `from` into `to`, made the same size first (then all of `from` is copied), and
// returns what it copied.
QRect show(const PixelBuffer &from, QRect rect, SharedPicture &to);

// None: repaint now; else the whole milliseconds (1..16) until 16 ms have passed since `last_ns`.
std::optional<uint32_t> present_pacing(uint64_t last_ns, uint64_t now_ns);

}  // namespace app::rdp_frame
