#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vnc/config.h"
#include "vnc/framebuffer.h"
#include "vnc/transport.h"

// Raw and CopyRect rectangles and the Cursor, DesktopName and ExtendedDesktopSize pseudo-rectangles.
namespace vnc {

namespace encoding {
inline constexpr int32_t RAW = 0;
inline constexpr int32_t COPY_RECT = 1;
inline constexpr int32_t TIGHT = 7;
inline constexpr int32_t ZRLE = 16;
inline constexpr int32_t CURSOR = -239;
inline constexpr int32_t EXTENDED_DESKTOP_SIZE = -308;
inline constexpr int32_t DESKTOP_SIZE = -223;
inline constexpr int32_t DESKTOP_NAME = -307;
inline constexpr int32_t LAST_RECT = -224;
inline constexpr int32_t CONTINUOUS_UPDATES = -313;
inline constexpr int32_t FENCE = -312;
inline constexpr int32_t JPEG_QUALITY_7 = -25;
inline constexpr int32_t COMPRESSION_LEVEL_2 = -254;
// The server takes QEMU's extended key event, which carries the key's code beside its keysym.
inline constexpr int32_t QEMU_EXTENDED_KEY_EVENT = -258;
}  // namespace encoding

inline constexpr uint16_t MAX_CURSOR_SIDE = 384;

struct CursorImage {
    // As the framebuffer's (QImage::Format_ARGB32), alpha 255 where the mask is set, else 0.
    std::vector<uint8_t> pixels;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t hotspot_x = 0;  // always inside the image (0 for an empty one)
    uint16_t hotspot_y = 0;
};

VncResult<void> decode_raw_rect(VncTransport &in, Framebuffer &fb, uint16_t x, uint16_t y, uint16_t w,
                                uint16_t h, Depth depth);

VncResult<void> decode_copy_rect(VncTransport &in, Framebuffer &fb, uint16_t x, uint16_t y, uint16_t w,
                                 uint16_t h);

VncResult<CursorImage> decode_cursor(VncTransport &in, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                     Depth depth);

// Reads the whole name (at most 65536 bytes) and decodes its first `max_bytes` bytes.
VncResult<std::string> decode_desktop_name(VncTransport &in, size_t max_bytes);

// The screen of an ExtendedDesktopSize rectangle that a SetDesktopSize request names.
struct DesktopScreen {
    uint32_t id = 0;
    uint32_t flags = 0;
};

// Resizes the framebuffer and returns the first of the listed screens (none when none is listed).
VncResult<std::optional<DesktopScreen>> decode_extended_desktop_size(VncTransport &in, Framebuffer &fb,
                                                                     uint16_t w, uint16_t h);

}  // namespace vnc
