#include "app/sessions/rdp/rdp_frame_copy.h"

#include <gtest/gtest.h>

#include <vector>

namespace app::rdp_frame {
namespace {

std::vector<uint8_t> rows(uint32_t width, uint32_t height, size_t padding) {
    std::vector<uint8_t> bytes;
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t x = 0; x < width; ++x) bytes.insert(bytes.end(), {uint8_t(r), uint8_t(x), 0x55, 0xFF});
        bytes.insert(bytes.end(), padding, 0xEE);
    }
    return bytes;
}

void expect_row(const QImage &image, int r, bool filled) {
    for (int x = 0; x < image.width(); ++x) {
        const QColor got = image.pixelColor(x, r);
        if (filled)
            EXPECT_EQ(got, QColor(r, x, 0x55, 0xFF)) << x << "," << r;
        else
            EXPECT_EQ(got.alpha(), 0) << x << "," << r;
    }
}

TEST(PackFrame, PackedAndPaddedStrides) {
    for (size_t padding : {size_t{0}, size_t{4}, size_t{60}, size_t{256}}) {
        const auto bytes = rows(5, 3, padding);
        const QImage image = pack_frame(5, 3, bytes);
        ASSERT_EQ(image.size(), QSize(5, 3)) << padding;
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888);
        EXPECT_EQ(image.bytesPerLine(), 20);
        for (int r = 0; r < 3; ++r) expect_row(image, r, true);
    }
}

TEST(PackFrame, ShortBufferLeavesOverrunningRowsTransparent) {
    auto bytes = rows(4, 3, 0);
    bytes.resize(40);  // stride taken as 40 / 3 = 13: rows start at 0, 13 and 26
    const QImage image = pack_frame(4, 3, bytes);
    ASSERT_EQ(image.size(), QSize(4, 3));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0x55, 0xFF));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 0x55, 0xFF, 1));  // read from offset 13 + 4
    expect_row(image, 2, false);                                  // 26 + 16 > 40
}

TEST(PackFrame, EmptySidesGiveNoImage) {
    EXPECT_TRUE(pack_frame(0, 3, rows(1, 3, 0)).isNull());
    EXPECT_TRUE(pack_frame(3, 0, {}).isNull());
}

TEST(PresentPacing, SixteenMillisecondRule) {
    constexpr uint64_t MS = 1'000'000;
    struct Case {
        uint64_t last, now;
        std::optional<uint32_t> expected;
    };
    const Case cases[] = {
        {100 * MS, 103 * MS, 13u},          {100 * MS, 100 * MS + 15 * MS + MS / 2, 1u},
        {100 * MS, 120 * MS, std::nullopt}, {100 * MS, 116 * MS, std::nullopt},
        {100 * MS, 100 * MS, 16u},          {200 * MS, 100 * MS, 16u},
        {0, 50 * MS, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(present_pacing(c.last, c.now), c.expected) << c.now - c.last;
}

}  // namespace
}  // namespace app::rdp_frame
