#include "app/sessions/rdp/rdp_frame_copy.h"

#include <cstring>

namespace app::rdp_frame {
namespace {

constexpr uint64_t FRAME_INTERVAL_NS = 16'000'000;
constexpr uint64_t NS_PER_MS = 1'000'000;
constexpr size_t BYTES_PER_PIXEL = 4;

void copy_rows(const uint8_t *from, size_t from_stride, uint8_t *to, size_t to_stride, const QRect &rect) {
    const size_t offset = size_t(rect.x()) * BYTES_PER_PIXEL, length = size_t(rect.width()) * BYTES_PER_PIXEL;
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
    for (const rdp::FrameRect &damage : update.damage)
        bounds |=
            QRect(int(damage.x), int(damage.y), int(damage.width), int(damage.height)) & frame_rect(update);
    return bounds;
}

bool SharedPicture::resize(uint32_t width, uint32_t height) {
    if (!image_.isNull() && uint32_t(image_.width()) == width && uint32_t(image_.height()) == height)
        return false;
    if (width == 0 || height == 0) {
        clear();
        return true;
    }
    const qsizetype stride = qsizetype(width) * qsizetype(BYTES_PER_PIXEL);
    pixels_ = std::make_shared<uint8_t[]>(size_t(stride) * height);
    // Every copy of the image keeps the pixels alive through its own reference.
    image_ = QImage(
        pixels_.get(), int(width), int(height), stride, QImage::Format_RGB32,
        [](void *owner) { delete static_cast<std::shared_ptr<uint8_t[]> *>(owner); },
        new std::shared_ptr<uint8_t[]>(pixels_));
    return true;
}

void SharedPicture::clear() {
    image_ = QImage();
    pixels_.reset();
}

QRect show(const rdp::FrameUpdate &from, QRect rect, SharedPicture &to) {
    if (!rows_fit(from)) return {};
    if (to.resize(from.width, from.height)) rect = frame_rect(from);
    rect &= frame_rect(from);
    if (rect.isEmpty() || !to.pixels()) return {};
    copy_rows(from.bytes.data(), from.stride, to.pixels(), size_t(from.width) * BYTES_PER_PIXEL, rect);
    return rect;
}

std::optional<uint32_t> present_pacing(uint64_t last_ns, uint64_t now_ns) {
    const uint64_t elapsed = now_ns > last_ns ? now_ns - last_ns : 0;
    if (elapsed >= FRAME_INTERVAL_NS) return std::nullopt;
    const auto delay = static_cast<uint32_t>((FRAME_INTERVAL_NS - elapsed) / NS_PER_MS);
    return delay == 0 ? 1u : delay;
}

}  // namespace app::rdp_frame
