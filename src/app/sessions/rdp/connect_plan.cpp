/*
 * Decides what an RDP connect may ask for before a session exists: whether the form is refused,
 * and the desktop size, quality code and scale to request. The functions share no state and take
 * text as the form holds it. Apart from connect_refusal, unreadable settings fall back to defaults
 * instead of failing, and parse_u32 is the number reader beneath both the size and the scale.
 */
#include "app/sessions/rdp/connect_plan.h"

#include "common/ascii.h"

#include "rdp/client.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace app::sessions::rdp {
namespace {

// Converting a float outside the target's range is undefined in C++, so NaN, negatives and huge
// values, such as a division by a zero scale gives, are settled before the cast.
uint32_t saturating_u32(float value) {
    if (std::isnan(value) || value <= 0.0f) return 0;
    if (value >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

constexpr DesktopSize DEFAULT_SIZE{1920, 1080};
constexpr uint32_t SIDEBAR_WIDTH = 280;

}  // namespace

std::optional<uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The check after each digit keeps value below 2^32 before the next multiplication, so the
        // 64-bit sum cannot wrap however long the text is. "4294967295" passes and "4294967296" is
        // refused.
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<std::string> connect_refusal(std::string_view address, std::string_view port,
                                           std::string_view username, std::string_view security) {
    if (common::trim_ascii(address).empty()) return "Enter a server address before connecting.";
    // With "AAD" the username may stay empty; the address is needed either way.
    if (security != "AAD" && common::trim_ascii(username).empty())
        return "Enter a username before connecting.";
    auto parsed = ::rdp::client::parse_address_and_port(address, port);
    if (!parsed) return parsed.error().message();
    return std::nullopt;
}

DesktopSize desktop_size(std::string_view resolution, const std::optional<WindowGeometry> &window) {
    if (!window) return DEFAULT_SIZE;
    if (resolution == "Adaptive") {
        const float scale = static_cast<float>(window->scale_factor);
        const uint32_t w = saturating_u32(static_cast<float>(window->physical_width) / scale);
        const uint32_t h = saturating_u32(static_cast<float>(window->physical_height) / scale);
        // The comparison guards the unsigned subtraction, which would wrap for a narrow window. A
        // 1920x1080 window at scale 1.5 gives 1280x720, less the sidebar 1000x720; the floors of
        // 800 and 600 apply last.
        const uint32_t without_sidebar = w > SIDEBAR_WIDTH ? w - SIDEBAR_WIDTH : 0;
        return {std::max<uint32_t>(without_sidebar, 800), std::max<uint32_t>(h, 600)};
    }
    const auto x = resolution.find('x');
    if (x == std::string_view::npos) return DEFAULT_SIZE;
    // Each side falls back alone: "1600xabc" gives 1600x1080.
    return {parse_u32(resolution.substr(0, x)).value_or(DEFAULT_SIZE.width),
            parse_u32(resolution.substr(x + 1)).value_or(DEFAULT_SIZE.height)};
}

uint32_t quality_code(std::string_view quality) {
    if (quality == "Poor") return 0;
    if (quality == "Good") return 2;
    if (quality == "Best") return 3;
    return 1;
}

uint32_t resolution_scale(const std::optional<std::string_view> &text) {
    if (!text) return 100;
    std::string_view rest = *text;
    while (!rest.empty() && rest.back() == '%') rest.remove_suffix(1);
    // Only trailing percent signs are stripped, so "30%" reads as 30 and is raised to 50, while
    // "85 %" keeps its space and gives 100.
    const auto value = parse_u32(rest);
    if (!value) return 100;
    return std::clamp<uint32_t>(*value, 50, 100);
}

}  // namespace app::sessions::rdp
