#include "app/sessions/rdp/rdp_frame_copy.h"

#include <cstring>

namespace app::rdp_frame {
namespace {
constexpr uint64_t FRAME_INTERVAL_NS = 16'000'000;
constexpr uint64_t NS_PER_MS = 1'000'000;
}  // namespace

QImage pack_frame(uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
    if (width == 0 || height == 0) return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    const size_t row = size_t{width} * 4;
    const size_t stride = bytes.size() / height;
    for (uint32_t r = 0; r < height; ++r) {
        const size_t start = r * stride;
        if (start + row > bytes.size()) continue;
        std::memcpy(image.scanLine(static_cast<int>(r)), bytes.data() + start, row);
    }
    return image;
}

std::optional<uint32_t> present_pacing(uint64_t last_ns, uint64_t now_ns) {
    const uint64_t elapsed = now_ns > last_ns ? now_ns - last_ns : 0;
    if (elapsed >= FRAME_INTERVAL_NS) return std::nullopt;
    const auto delay = static_cast<uint32_t>((FRAME_INTERVAL_NS - elapsed) / NS_PER_MS);
    return delay == 0 ? 1u : delay;
}

}  // namespace app::rdp_frame
