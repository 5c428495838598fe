#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace rdp {

// A remote desktop's width and height in pixels.
using DesktopSize = std::pair<uint32_t, uint32_t>;

inline constexpr uint32_t MIN_DESKTOP_SIDE = 200;
inline constexpr uint32_t MAX_DESKTOP_SIDE = 8192;
inline constexpr uint32_t clamp_desktop_side(uint32_t side) {
    return std::clamp(side, MIN_DESKTOP_SIDE, MAX_DESKTOP_SIDE);
}

// The monitor a display-control layout asks for to give a desktop of `size`: each side clamped
// and made even.
inline constexpr DesktopSize monitor_layout_size(DesktopSize size) {
    return {clamp_desktop_side(size.first) & ~1u, clamp_desktop_side(size.second) & ~1u};
}

}  // namespace rdp
