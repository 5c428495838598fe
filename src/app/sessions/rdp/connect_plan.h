#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The pure decisions of an RDP connect: what the form is refused for, and which desktop size,
// colour quality, rendering scale and security mode the new session asks for.
namespace app::sessions::rdp {

struct WindowGeometry {
    double physical_width = 0;
    double physical_height = 0;
    double scale_factor = 1.0;
};

struct DesktopSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const DesktopSize &) const = default;
};

// The text the user is shown when the form cannot connect, or none.
std::optional<std::string> connect_refusal(std::string_view address, std::string_view port,
                                           std::string_view username, std::string_view security);

// "Adaptive" follows the window (less the sidebar); "WxH" is read per side. No window: 1920x1080.
DesktopSize desktop_size(std::string_view resolution, const std::optional<WindowGeometry> &window);

// "Poor" 0, "Good" 2, "Best" 3, anything else 1.
uint32_t quality_code(std::string_view quality);

// "85%" gives 85, clamped to 50..100; unreadable or absent text gives 100.
uint32_t resolution_scale(const std::optional<std::string_view> &text);

// Digits only, after at most one leading plus sign, within 32 bits.
std::optional<uint32_t> parse_u32(std::string_view text);

}  // namespace app::sessions::rdp
