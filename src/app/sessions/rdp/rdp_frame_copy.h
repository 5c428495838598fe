#pragma once

#include "app/sessions/shared_picture.h"
#include "rdp/types.h"

#include <QRect>

#include <cstdint>
#include <optional>

// The picture the window shows of one RDP tab, updated in place from the engine's drawing buffer
// with what changed, and the repaint pacing.
namespace app::rdp_frame {

// The bounding rectangle of the rectangles painted in `update`, within its frame; empty for an
// update whose rows do not fit its bytes.
QRect damage_bounds(const rdp::FrameUpdate &update);

// Copies `rect` of the frame `from` into `to`, made the same size first (then all of `from` is
// copied), and returns what it copied; nothing from a frame whose rows do not fit its bytes.
QRect show(const rdp::FrameUpdate &from, QRect rect, sessions::SharedPicture &to);

// None: repaint now; else the whole milliseconds (1..16) until 16 ms have passed since `last_ns`.
std::optional<uint32_t> present_pacing(uint64_t last_ns, uint64_t now_ns);

}  // namespace app::rdp_frame
