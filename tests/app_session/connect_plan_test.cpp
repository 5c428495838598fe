/*
 * Checks the choices made before an RDP connect: whether the form's input is refused and with what
 * message, how large the remote desktop is, and which quality code and rendering scale apply. Each
 * test passes literal inputs to plain functions and compares the results, so no window or server
 * is needed.
 */
#include "app/sessions/rdp/connect_plan.h"

#include <gtest/gtest.h>

namespace app::sessions::rdp {
namespace {

TEST(ConnectPlan, RefusalsInValidationOrder) {
    struct Case {
        const char *address, *port, *user, *security;
        std::optional<std::string> expected;
    };
    // The first row has neither address nor username and expects the address message, so the
    // address is checked first. Only the exact spelling "AAD" lets an empty username pass; "aad"
    // does not.
    const Case cases[] = {
        {"   ", "3389", "", "Auto", "Enter a server address before connecting."},
        {"host", "3389", "  ", "Auto", "Enter a username before connecting."},
        {"host", "3389", "", "aad", "Enter a username before connecting."},
        {"host", "3389", "", "AAD", std::nullopt},
        {"host", "0", "bob", "NLA", "Port must be a whole number between 1 and 65535"},
        {"host:70000", "", "bob", "NLA", "Inline port must be a whole number between 1 and 65535"},
        {" host ", "3389", "bob", "Auto", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(connect_refusal(c.address, c.port, c.user, c.security), c.expected) << c.address;
}

TEST(ConnectPlan, DesktopSizes) {
    struct Case {
        const char *resolution;
        std::optional<WindowGeometry> window;
        DesktopSize expected;
    };
    const WindowGeometry standard{1000, 700, 1.0};
    // Adaptive divides the window by its scale, takes 280 off the width and keeps at least
    // 800x600: 2400x1400 at 2.0 becomes 1200x700, then 920x700. Other texts split at the first
    // lowercase x, and a half that is no valid number falls back alone, to 1920 or 1080:
    // "1024x768x2" leaves "768x2" as height, hence 1024x1080.
    const Case cases[] = {
        {"Adaptive", WindowGeometry{1600, 1000, 1.0}, {1320, 1000}},
        {"Adaptive", WindowGeometry{1000, 700, 1.0}, {800, 700}},
        {"Adaptive", WindowGeometry{2400, 1400, 2.0}, {920, 700}},
        {"Adaptive", WindowGeometry{1200, 700, 1.0}, {920, 700}},
        {"Adaptive", WindowGeometry{1000, 500, 1.0}, {800, 600}},
        {"Adaptive", WindowGeometry{0, 0, 1.0}, {800, 600}},
        {"adaptive", standard, {1920, 1080}},
        {"1280x720", standard, {1280, 720}},
        {"+1280x+720", standard, {1280, 720}},
        {"abcx768", standard, {1920, 768}},
        {"1280", standard, {1920, 1080}},
        {"x", standard, {1920, 1080}},
        {"1024X768", standard, {1920, 1080}},
        {"1024x768x2", standard, {1024, 1080}},
        {"-5x99999999999", standard, {1920, 1080}},
        {"100x50", standard, {100, 50}},
        {"Adaptive", std::nullopt, {1920, 1080}},
    };
    for (const auto &c : cases) EXPECT_EQ(desktop_size(c.resolution, c.window), c.expected) << c.resolution;
}

TEST(ConnectPlan, QualityAndRenderingScale) {
    EXPECT_EQ(quality_code("Poor"), 0u);
    EXPECT_EQ(quality_code("Medium"), 1u);
    EXPECT_EQ(quality_code("medium"), 1u);
    // Names match by exact case, and an unmatched one gets Medium's code, as "best" does below.
    EXPECT_EQ(quality_code("Good"), 2u);
    EXPECT_EQ(quality_code("Best"), 3u);
    EXPECT_EQ(quality_code("best"), 1u);

    struct Case {
        std::optional<std::string_view> text;
        uint32_t expected;
    };
    // Trailing percent signs are dropped, a number below 50 is raised to 50, and text that doesn't
    // parse, such as "85 %" with its space, means 100.
    const Case scales[] = {{"85%", 85}, {"30%", 50}, {"150", 100}, {"85 %", 100},      {"70%%", 70},
                           {"%", 100},  {"", 100},   {"+60%", 60}, {std::nullopt, 100}};
    for (const auto &c : scales) EXPECT_EQ(resolution_scale(c.text), c.expected) << c.text.value_or("<none>");
}

}  // namespace
}  // namespace app::sessions::rdp
