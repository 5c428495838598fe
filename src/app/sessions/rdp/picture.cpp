/*
 * Wraps the engine's drawing buffer in a QImage without copying it, finds what part of a frame was
 * painted, and paces repaints. A frame's sizes are checked against its bytes before its damage is
 * used or an image is made. The image shares ownership of the buffer, so it can outlive the frame
 * update it came from.
 */
#include "app/sessions/rdp/picture.h"

#include <memory>

namespace app::sessions::rdp {
namespace {

constexpr uint64_t FRAME_INTERVAL_NS = 16'000'000;
constexpr uint64_t NS_PER_MS = 1'000'000;
constexpr size_t BYTES_PER_PIXEL = 4;

bool rows_fit(const ::rdp::FrameUpdate &frame) {
    const size_t row = size_t(frame.width) * BYTES_PER_PIXEL;
    // The last row needs no padding: 2 x 3 pixels with a stride of 12 need 12 * 2 + 8 = 32 bytes.
    // The height test comes first, as height - 1 would wrap at 0.
    return frame.width > 0 && frame.height > 0 && frame.stride >= row &&
           frame.bytes.size() >= size_t(frame.stride) * (frame.height - 1) + row;
}

QRect frame_rect(const ::rdp::FrameUpdate &frame) { return QRect(0, 0, int(frame.width), int(frame.height)); }

using Buffer = std::shared_ptr<const uint8_t[]>;

}  // namespace

QRect damage_bounds(const ::rdp::FrameUpdate &update) {
    if (!rows_fit(update)) return {};
    QRect bounds;
    for (const ::rdp::FrameRect &damage : update.damage)
        bounds |=
            QRect(int(damage.x), int(damage.y), int(damage.width), int(damage.height)) & frame_rect(update);
    return bounds;
}

QImage picture_of(const ::rdp::FrameUpdate &frame) {
    // The image holds on to `buffer` but reads from `bytes`, so both must start at the same
    // address, or the wrong memory would be kept alive.
    if (!frame.buffer || frame.buffer.get() != frame.bytes.data() || !rows_fit(frame)) return {};
    // Every copy of the image keeps the buffer alive through the image's own reference. The image
    // only ever reads the pixels: no copy of them is made.
    return QImage(
        frame.bytes.data(), int(frame.width), int(frame.height), qsizetype(frame.stride),
        QImage::Format_RGB32, [](void *owner) { delete static_cast<Buffer *>(owner); },
        new Buffer(frame.buffer));
}

bool is_picture_of(const QImage &picture, const ::rdp::FrameUpdate &frame) {
    return !picture.isNull() && picture.constBits() == frame.bytes.data() &&
           picture.size() == QSize(int(frame.width), int(frame.height)) &&
           picture.bytesPerLine() == qsizetype(frame.stride);
}

std::optional<uint32_t> present_pacing(uint64_t last_ns, uint64_t now_ns) {
    const uint64_t elapsed = now_ns > last_ns ? now_ns - last_ns : 0;
    if (elapsed >= FRAME_INTERVAL_NS) return std::nullopt;
    // Whole milliseconds, rounded down: 5.5 ms after the last repaint leaves 10.5, so 10. A rest
    // below 1 ms becomes 1 rather than 0.
    const auto delay = static_cast<uint32_t>((FRAME_INTERVAL_NS - elapsed) / NS_PER_MS);
    return delay == 0 ? 1u : delay;
}

}  // namespace app::sessions::rdp
