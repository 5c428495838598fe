/*
 * Checks the mapping from a point in the view to a desktop pixel when the desktop is scaled to fit
 * with its aspect ratio kept. A table of views, desktops and expected points goes through one
 * loop.
 */
#include "app/sessions/pointer_math.h"

#include <gtest/gtest.h>

namespace app::sessions {
namespace {

TEST(MapViewToDesktop, AspectFitInverse) {
    struct Case {
        float x, y, vw, vh, dw, dh;
        std::optional<DesktopPoint> expected;
    };
    // In a 1000x500 view, 1920x1080 scales by 500/1080 to about 889 wide, leaving margins of about
    // 56 at the sides. Points there clamp to the nearest edge pixel; a zero size gives no point.
    const Case cases[] = {
        {500, 250, 1000, 500, 1920, 1080, DesktopPoint{960, 540}},
        {0, 0, 1000, 500, 1920, 1080, DesktopPoint{0, 0}},
        {1000, 500, 1000, 500, 1920, 1080, DesktopPoint{1919, 1079}},
        {20, 250, 1000, 500, 1920, 1080, DesktopPoint{0, 540}},   // left letterbox margin
        {400, 0, 800, 800, 1600, 900, DesktopPoint{800, 0}},      // top margin of a tall view
        {400, 799, 800, 800, 1600, 900, DesktopPoint{800, 899}},  // bottom margin
        {-50, -50, 800, 450, 1600, 900, DesktopPoint{0, 0}},
        {10, 10, 0, 500, 1920, 1080, std::nullopt},
        {10, 10, 1000, 0, 1920, 1080, std::nullopt},
        {10, 10, 1000, 500, 0, 1080, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto got = map_view_to_desktop(c.x, c.y, c.vw, c.vh, c.dw, c.dh);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.x << "," << c.y;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.x << "," << c.y;
        }
    }
}

}  // namespace
}  // namespace app::sessions
