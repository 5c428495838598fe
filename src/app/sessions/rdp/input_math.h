#pragma once

#include <cstdint>
#include <vector>

// The encodings of RDP wheel input, and the desktop size a resize asks for.
namespace app::sessions::rdp {

struct WheelWords {
    std::vector<uint16_t> words;
    float remainder = 0.0f;
};

// One notch per 60 units of scroll distance, 120 units of RDP rotation per notch.
WheelWords encode_wheel(bool horizontal, float accumulated);

// The desktop side a view side of `logical` pixels asks for: rounded, clamped to 200..8192.
uint32_t resize_side(double logical, double scale_factor, uint32_t resolution_scale_percent);

}  // namespace app::sessions::rdp
