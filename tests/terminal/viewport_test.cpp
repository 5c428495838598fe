/*
 * Checks the arithmetic of a scrolled view: its top line, clamped steps, wheel fractions and
 * growing history. The offset counts lines back from the live screen, from 0 up to the history
 * length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "terminal/viewport.h"

namespace terminal {
namespace {

TEST(Viewport, LinesAndClamping) {
    EXPECT_EQ(top_line(100, 30), 70u);
    EXPECT_EQ(top_line(10, 30), 0u);
    EXPECT_EQ(scroll_lines(5, -10, 100), 0u);
    EXPECT_EQ(scroll_lines(5, 1000, 100), 100u);
    // The extreme steps must clamp too, though adding 5 to the largest value would overflow.
    EXPECT_EQ(scroll_lines(5, std::numeric_limits<long long>::max(), 100), 100u);
    EXPECT_EQ(scroll_lines(5, std::numeric_limits<long long>::min(), 100), 0u);
}

TEST(Viewport, WheelKeepsFractionsButNoneAgainstAnEnd) {
    Viewport view;
    // 20 wheel units make a row: 30 gives 1.5, and the next 10 complete the second row.
    EXPECT_TRUE(view.wheel(30, 100));  // one row, half a row kept
    EXPECT_EQ(view.offset, 1u);
    EXPECT_DOUBLE_EQ(view.remainder, 0.5);
    EXPECT_TRUE(view.wheel(10, 100));
    EXPECT_EQ(view.offset, 2u);
    // Half a row moves nothing, so the call reports false.
    EXPECT_FALSE(view.wheel(-10, 100));
    EXPECT_TRUE(view.wheel(-70, 100));  // back to the live screen; the rest is dropped
    EXPECT_EQ(view.offset, 0u);
    EXPECT_DOUBLE_EQ(view.remainder, 0);
    view.offset = 100;
    EXPECT_FALSE(view.wheel(50, 100));
    EXPECT_EQ(view.offset, 100u);
    EXPECT_DOUBLE_EQ(view.remainder, 0);
    EXPECT_FALSE(view.wheel(std::nan(""), 100));
    EXPECT_FALSE(view.wheel(std::numeric_limits<double>::infinity(), 100));
    EXPECT_EQ(view.offset, 100u);
}

TEST(Viewport, OutputKeepsAScrolledViewOnItsLines) {
    Viewport view;
    view.on_output(40);
    EXPECT_EQ(view.offset, 0u);
    view.offset = 5;
    // The history grew from 40 to 43, so the offset rises by the same 3 lines.
    view.on_output(43);
    EXPECT_EQ(view.offset, 8u);
    EXPECT_EQ(view.history, 43u);
    view.on_output(43);  // a full history stops growing: the view drifts with the output
    EXPECT_EQ(view.offset, 8u);
    view.reset(43);
    EXPECT_EQ(view.offset, 0u);
}

}  // namespace
}  // namespace terminal
