/*
 * Checks the arithmetic behind wheel and resize input with plain numbers, without a session or a
 * queue.
 */
#include "app/sessions/rdp/input_math.h"

#include <gtest/gtest.h>

namespace app::sessions::rdp {
namespace {

TEST(EncodeWheel, NotchesChunksAndRemainders) {
    struct Case {
        bool horizontal;
        float accumulated;
        std::vector<uint16_t> words;
        float remainder;
    };
    // Each whole 60 of input adds 120 to the low nine bits, in two's complement: 60 gives 0x78,
    // -60 gives 0x188. A word carries at most 255 either way, so 600 becomes 1200, sent as four of
    // 255 and one of 180 (0xB4). What falls short of 60 is the remainder, sign kept.
    const Case cases[] = {
        {false, 120, {0x02F0}, 0},
        {false, 60, {0x0278}, 0},
        {false, -60, {0x0388}, 0},
        {false, 30, {}, 30},
        {false, 150, {0x02F0}, 30},
        {false, -150, {0x0310}, -30},
        {false, 600, {0x02FF, 0x02FF, 0x02FF, 0x02FF, 0x02B4}, 0},
        {false, -600, {0x0301, 0x0301, 0x0301, 0x0301, 0x034C}, 0},
        {true, 120, {0x04F0}, 0},
        {true, -150, {0x0510}, -30},
        {false, 0, {}, 0},
    };
    for (const auto &c : cases) {
        const auto got = encode_wheel(c.horizontal, c.accumulated);
        EXPECT_EQ(got.words, c.words) << c.accumulated;
        EXPECT_FLOAT_EQ(got.remainder, c.remainder) << c.accumulated;
    }
}

TEST(EncodeWheel, RemaindersCarryAcrossEvents) {
    float remainder = 0;
    auto first = encode_wheel(false, remainder + 30);
    EXPECT_TRUE(first.words.empty());
    auto second = encode_wheel(false, first.remainder + 30);
    EXPECT_EQ(second.words, std::vector<uint16_t>{0x0278});
    EXPECT_FLOAT_EQ(second.remainder, 0);
}

TEST(ResizeSide, ScaleRenderingScaleAndClamps) {
    struct Case {
        double logical, scale;
        uint32_t percent, expected;
    };
    // The percentage is held to 50..100 and the side to 200..8192: 1280 * 1.25 * 0.70 is 1120,
    // while 1000 at 30 percent gives 500, not 300.
    const Case cases[] = {
        {1280, 1.25, 100, 1600}, {720, 1.25, 100, 900},  {1280, 1.25, 70, 1120},
        {720, 1.25, 70, 630},    {100, 1.0, 100, 200},   {10000, 1.0, 100, 8192},
        {1000, 1.0, 30, 500},    {1000, 1.0, 150, 1000}, {1000.5, 1.0, 100, 1001},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resize_side(c.logical, c.scale, c.percent), c.expected) << c.logical << "@" << c.percent;
}

}  // namespace
}  // namespace app::sessions::rdp
