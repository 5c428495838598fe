#pragma once

#include "rdp/types.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <optional>

// The picture the window shows of one RDP tab, which is the engine's drawing buffer itself, and
// the repaint pacing.
namespace app::sessions::rdp {

// The bounding rectangle of the rectangles painted in `update`, within its frame; empty for an
// update whose rows do not fit its bytes.
QRect damage_bounds(const ::rdp::FrameUpdate &update);

// An image of the frame's own buffer (Format_RGB32), which keeps the buffer alive and shows what
// is drawn into it from then on; null for a frame without a buffer of its own or whose rows do
// not fit its bytes.
QImage picture_of(const ::rdp::FrameUpdate &frame);
// Whether `picture` is an image of the frame's buffer at the frame's size.
bool is_picture_of(const QImage &picture, const ::rdp::FrameUpdate &frame);

// None: repaint now; else the whole milliseconds (1..16) until 16 ms have passed since `last_ns`.
std::optional<uint32_t> present_pacing(uint64_t last_ns, uint64_t now_ns);

}  // namespace app::sessions::rdp
