#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Geometry and encodings of RDP pointer, wheel and resize input.
namespace app::rdp_pointer {

struct DesktopPoint {
    uint16_t x = 0;
    uint16_t y = 0;
    bool operator==(const DesktopPoint &) const = default;
};

// Inverts the aspect-fit, centred placement of the desktop in the view; margins land on the
// nearest edge. None when any size is 0 or less.
std::optional<DesktopPoint> map_view_to_desktop(float x, float y, float view_width, float view_height,
                                                float desktop_width, float desktop_height);

struct WheelWords {
    std::vector<uint16_t> words;
    float remainder = 0.0f;
};

// One notch per 60 units of scroll distance, 120 units of RDP rotation per notch.
WheelWords encode_wheel(bool horizontal, float accumulated);

// The desktop side a view side of `logical` pixels asks for: rounded, clamped to 200..8192.
uint32_t resize_side(double logical, double scale_factor, uint32_t resolution_scale_percent);

}  // namespace app::rdp_pointer
