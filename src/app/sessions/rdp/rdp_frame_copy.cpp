/*
 * Copies the changed part of an engine frame into the picture a tab shows, and paces repaints.
 * Damage is first reduced to one rectangle, which `show` then cuts to the frame and copies row by
 * row. Both check that the frame's bytes hold its rows before they go on.
 */
#include "app/sessions/rdp/rdp_frame_copy.h"

#include <cstring>

namespace app::rdp_frame {
namespace {

constexpr uint64_t FRAME_INTERVAL_NS = 16'000'000;
constexpr uint64_t NS_PER_MS = 1'000'000;
constexpr size_t BYTES_PER_PIXEL = 4;

void copy_rows(const uint8_t *from, size_t from_stride, uint8_t *to, size_t to_stride, const QRect &rect) {
    const size_t offset = size_t(rect.x()) * BYTES_PER_PIXEL, length = size_t(rect.width()) * BYTES_PER_PIXEL;
    // QRect::bottom() is the last row inside the rectangle, hence `<=`. For x = 10 and width = 5,
    // each row copies 20 bytes from byte 40 on.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memcpy(to + size_t(y) * to_stride + offset, from + size_t(y) * from_stride + offset, length);
}

bool rows_fit(const rdp::FrameUpdate &frame) {
    const size_t row = size_t(frame.width) * BYTES_PER_PIXEL;
    return frame.width > 0 && frame.height > 0 && frame.stride >= row &&
           frame.bytes.size() >= size_t(frame.stride) * (frame.height - 1) + row;
}

QRect frame_rect(const rdp::FrameUpdate &frame) { return QRect(0, 0, int(frame.width), int(frame.height)); }

}  // namespace

QRect damage_bounds(const rdp::FrameUpdate &update) {
    if (!rows_fit(update)) return {};
    QRect bounds;
    // Each rectangle is cut to the frame before it is joined: in a frame 100 wide, one at x = 90
    // with width 20 counts as 10 wide.
    for (const rdp::FrameRect &damage : update.damage)
        bounds |=
            QRect(int(damage.x), int(damage.y), int(damage.width), int(damage.height)) & frame_rect(update);
    return bounds;
}

QRect show(const rdp::FrameUpdate &from, QRect rect, sessions::SharedPicture &to) {
    if (!rows_fit(from)) return {};
    if (to.resize(from.width, from.height)) rect = frame_rect(from);
    rect &= frame_rect(from);
    if (rect.isEmpty() || !to.pixels()) return {};
    // The engine's rows may be padded, while the target's are taken as exactly width * 4 bytes, so
    // each side has its own stride.
    copy_rows(from.bytes.data(), from.stride, to.pixels(), size_t(from.width) * BYTES_PER_PIXEL, rect);
    return rect;
}

std::optional<uint32_t> present_pacing(uint64_t last_ns, uint64_t now_ns) {
    // A `now_ns` that is not later than `last_ns` counts as no time passed and gives the full 16
    // ms, where plain subtraction would wrap.
    const uint64_t elapsed = now_ns > last_ns ? now_ns - last_ns : 0;
    if (elapsed >= FRAME_INTERVAL_NS) return std::nullopt;
    const auto delay = static_cast<uint32_t>((FRAME_INTERVAL_NS - elapsed) / NS_PER_MS);
    return delay == 0 ? 1u : delay;
}

}  // namespace app::rdp_frame
