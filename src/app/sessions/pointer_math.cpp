/*
 * Finds the desktop pixel under a view point by undoing the fit: take off the margin, divide by
 * the scale, clamp to the desktop.
 */
#include "app/sessions/pointer_math.h"

#include <algorithm>

namespace app::sessions {
namespace {

// Clamped first, as converting a float out of range is undefined; the fraction is cut off.
uint16_t to_u16(float value) { return static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f)); }

}  // namespace

std::optional<DesktopPoint> map_view_to_desktop(float x, float y, float view_width, float view_height,
                                                float desktop_width, float desktop_height) {
    if (view_width <= 0 || view_height <= 0 || desktop_width <= 0 || desktop_height <= 0) return std::nullopt;
    float scale = 0, offset_x = 0, offset_y = 0;
    // A view wider in shape than the desktop has its margins left and right. View 800x400, desktop
    // 400x400: scale 1, offset_x 200, so x 500 gives 300 and x 100 gives 0.
    if (view_width / view_height > desktop_width / desktop_height) {
        scale = view_height / desktop_height;
        offset_x = (view_width - desktop_width * scale) * 0.5f;
    } else {
        scale = view_width / desktop_width;
        offset_y = (view_height - desktop_height * scale) * 0.5f;
    }
    const float dx = std::clamp((x - offset_x) / scale, 0.0f, desktop_width - 1);
    const float dy = std::clamp((y - offset_y) / scale, 0.0f, desktop_height - 1);
    return DesktopPoint{to_u16(dx), to_u16(dy)};
}

}  // namespace app::sessions
