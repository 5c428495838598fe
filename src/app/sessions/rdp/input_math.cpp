/*
 * Turns accumulated scroll distance into the flag words of RDP wheel events, handing back the
 * distance short of a whole notch, and scales a view side to a desktop side within the allowed
 * range.
 */
#include "app/sessions/rdp/input_math.h"

#include "rdp/session_record.h"

#include <freerdp/input.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace app::sessions::rdp {
namespace {

constexpr float SCROLL_PER_NOTCH = 60.0f;
constexpr int ROTATION_PER_NOTCH = 120;

}  // namespace

WheelWords encode_wheel(bool horizontal, float accumulated) {
    const auto notches = static_cast<int64_t>(accumulated / SCROLL_PER_NOTCH);
    int64_t amount = std::llabs(notches) * ROTATION_PER_NOTCH;
    const uint16_t base = horizontal ? PTR_FLAGS_HWHEEL : PTR_FLAGS_WHEEL;
    WheelWords out;
    while (amount > 0) {
        const auto chunk = static_cast<uint16_t>(std::min<int64_t>(amount, 255));
        // A word carries at most 255 units, and a negative turn goes as 256 minus the chunk beside
        // the negative flag: 180 makes 360, sent as 255 and 105; -60 makes 256 - 120 = 136.
        out.words.push_back(notches > 0
                                ? static_cast<uint16_t>(base | chunk)
                                : static_cast<uint16_t>(base | PTR_FLAGS_WHEEL_NEGATIVE | (256 - chunk)));
        amount -= chunk;
    }
    out.remainder = accumulated - static_cast<float>(notches) * SCROLL_PER_NOTCH;
    return out;
}

uint32_t resize_side(double logical, double scale_factor, uint32_t resolution_scale_percent) {
    const double rendering = std::clamp<uint32_t>(resolution_scale_percent, 50, 100) / 100.0;
    const double side = std::round(logical * scale_factor * rendering);
    // Clamped before the cast, because converting a double outside the range of uint32_t is
    // undefined.
    return static_cast<uint32_t>(
        std::clamp(side, double(::rdp::MIN_DESKTOP_SIDE), double(::rdp::MAX_DESKTOP_SIDE)));
}

}  // namespace app::sessions::rdp
