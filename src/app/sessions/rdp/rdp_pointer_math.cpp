/*
 * Converts view input into RDP terms with pure functions that keep no state. Scroll distance too
 * short for a notch goes back to the caller as a remainder, to be added to the next call's
 * distance.
 */
#include "app/sessions/rdp/rdp_pointer_math.h"

#include "rdp/session_record.h"

#include <freerdp/input.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace app::rdp_pointer {
namespace {

// Clamps before the cast, because converting an out-of-range float to an integer is undefined; the
// fraction is cut off.
uint16_t to_u16(float value) { return static_cast<uint16_t>(std::clamp(value, 0.0f, 65535.0f)); }

constexpr float SCROLL_PER_NOTCH = 60.0f;
constexpr int ROTATION_PER_NOTCH = 120;

}  // namespace

std::optional<DesktopPoint> map_view_to_desktop(float x, float y, float view_width, float view_height,
                                                float desktop_width, float desktop_height) {
    if (view_width <= 0 || view_height <= 0 || desktop_width <= 0 || desktop_height <= 0) return std::nullopt;
    float scale = 0, offset_x = 0, offset_y = 0;
    // The view is wider than the desktop, so height sets the scale. View 1000x500 and desktop
    // 800x600 give scale 0.833 and offset_x 166.7, and the view's centre (500, 250) lands on (400,
    // 300).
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

WheelWords encode_wheel(bool horizontal, float accumulated) {
    // The cast cuts towards zero, so both directions need a full 60 units: -150 gives -2 notches
    // and remainder -30.
    const auto notches = static_cast<int64_t>(accumulated / SCROLL_PER_NOTCH);
    int64_t amount = std::llabs(notches) * ROTATION_PER_NOTCH;
    const uint16_t base = horizontal ? PTR_FLAGS_HWHEEL : PTR_FLAGS_WHEEL;
    WheelWords out;
    while (amount > 0) {
        // A word has room for a rotation of at most 255, so 3 notches (360) become 255 and 105.
        // Negative rotation is in nine-bit two's complement: -240 is the negative flag plus 256 -
        // 240 = 16.
        const auto chunk = static_cast<uint16_t>(std::min<int64_t>(amount, 255));
        out.words.push_back(notches > 0
                                ? static_cast<uint16_t>(base | chunk)
                                : static_cast<uint16_t>(base | PTR_FLAGS_WHEEL_NEGATIVE | (256 - chunk)));
        amount -= chunk;
    }
    out.remainder = accumulated - static_cast<float>(notches) * SCROLL_PER_NOTCH;
    return out;
}

uint32_t resize_side(double logical, double scale_factor, uint32_t resolution_scale_percent) {
    // A percentage outside 50 to 100 is pulled to the nearer limit. 1000 logical pixels at scale
    // 1.5 and 80 percent give 1200.
    const double rendering = std::clamp<uint32_t>(resolution_scale_percent, 50, 100) / 100.0;
    const double side = std::round(logical * scale_factor * rendering);
    return static_cast<uint32_t>(
        std::clamp(side, double(rdp::MIN_DESKTOP_SIDE), double(rdp::MAX_DESKTOP_SIDE)));
}

}  // namespace app::rdp_pointer
