#pragma once

#include "rdp/types.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>

// The picture the window shows of one RDP tab, updated in place from the engine's drawing buffer
// with what changed, and the repaint pacing.
namespace app::rdp_frame {

// The bounding rectangle of the rectangles painted in `update`, within its frame; empty for an
// update whose rows do not fit its bytes.
QRect damage_bounds(const rdp::FrameUpdate &update);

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

// Copies `rect` of the frame `from` into `to`, made the same size first (then all of `from` is
// copied), and returns what it copied; nothing from a frame whose rows do not fit its bytes.
QRect show(const rdp::FrameUpdate &from, QRect rect, SharedPicture &to);

// None: repaint now; else the whole milliseconds (1..16) until 16 ms have passed since `last_ns`.
std::optional<uint32_t> present_pacing(uint64_t last_ns, uint64_t now_ns);

}  // namespace app::rdp_frame
