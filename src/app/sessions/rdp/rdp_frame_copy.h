#pragma once

#include <QImage>

#include <cstdint>
#include <optional>
#include <span>

// Frames from the RDP engine's drawing buffer into packed images, and their repaint pacing.
namespace app::rdp_frame {

// A packed width x height RGBA image (straight alpha) from rows of stride = bytes / height.
// Rows whose source runs past the end stay transparent black. A null image when a side is 0.
QImage pack_frame(uint32_t width, uint32_t height, std::span<const uint8_t> bytes);

// None: repaint now; else the whole milliseconds (1..16) until 16 ms have passed since `last_ns`.
std::optional<uint32_t> present_pacing(uint64_t last_ns, uint64_t now_ns);

}  // namespace app::rdp_frame
