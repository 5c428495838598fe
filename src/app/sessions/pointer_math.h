#pragma once

#include <cstdint>
#include <optional>

// Where a point of the session view lands on the remote desktop the view shows.
namespace app::sessions {

struct DesktopPoint {
    uint16_t x = 0;
    uint16_t y = 0;
    bool operator==(const DesktopPoint &) const = default;
};

// Inverts the aspect-fit, centred placement of the desktop in the view; margins land on the
// nearest edge. None when any size is 0 or less.
std::optional<DesktopPoint> map_view_to_desktop(float x, float y, float view_width, float view_height,
                                                float desktop_width, float desktop_height);

}  // namespace app::sessions
