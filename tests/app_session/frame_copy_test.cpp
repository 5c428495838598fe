/*
 * Feeds small synthetic frames to damage_bounds and show, then compares the rectangle returned
 * with the pixels the SharedPicture ends up holding. Since a pixel's bytes spell its own position
 * and a tag, one colour tells both where it was copied from and which frame it came from. The
 * pacing rule is checked apart from that, as plain arithmetic on two times.
 */
#include "app/sessions/rdp/rdp_frame_copy.h"

#include <gtest/gtest.h>

#include <QColor>

#include <vector>

namespace app::rdp_frame {
namespace {

using sessions::SharedPicture;

// A frame of width x height pixels whose pixel (x, y) holds the bytes x, y, `tag`, 0xFF, each row
// followed by `padding` bytes.
std::vector<uint8_t> rows(uint32_t width, uint32_t height, size_t padding, uint8_t tag = 0x55) {
    std::vector<uint8_t> bytes;
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t x = 0; x < width; ++x) bytes.insert(bytes.end(), {uint8_t(x), uint8_t(r), tag, 0xFF});
        bytes.insert(bytes.end(), padding, 0xEE);
    }
    return bytes;
}

// `padding` must be the one given to rows(), as the stride is computed from it and not from the
// bytes: width 4 with padding 4 gives 20.
rdp::FrameUpdate update(uint32_t width, uint32_t height, size_t padding, const std::vector<uint8_t> &bytes,
                        const std::vector<rdp::FrameRect> &damage) {
    return {width, height, uint32_t(width * 4 + padding), bytes, damage};
}

TEST(DamageBounds, TheBoundingRectangleOfWhatWasPaintedWithinTheFrame) {
    const auto bytes = rows(8, 6, 8);
    // Rectangles are x, y, width, height: the second would reach (15, 13), is cut at (8, 6), and
    // joined with the first spans 7 x 5 from (1, 1).
    EXPECT_EQ(damage_bounds(update(8, 6, 8, bytes, {{1, 1, 2, 2}, {6, 4, 9, 9}})), QRect(1, 1, 7, 5))
        << "clipped to the frame";
    EXPECT_TRUE(damage_bounds(update(8, 6, 8, bytes, {{8, 0, 4, 4}})).isEmpty()) << "outside: nothing";
    EXPECT_TRUE(damage_bounds(update(8, 6, 8, bytes, {})).isEmpty());
}

TEST(DamageBounds, FramesWhoseRowsDoNotFitTheirBytesShowNothing) {
    auto bytes = rows(4, 3, 0);
    // The frame needs 3 rows of 16 bytes, 48 in all, so the last row is 8 bytes short.
    bytes.resize(40);
    SharedPicture shown;
    EXPECT_TRUE(damage_bounds(update(4, 3, 0, bytes, {{0, 0, 4, 3}})).isEmpty());
    EXPECT_TRUE(show(update(4, 3, 0, bytes, {}), QRect(0, 0, 4, 3), shown).isEmpty());
    // Three strides of 12 are 36 bytes, which the 40 do hold: only comparing the stride with the
    // 16 bytes of a row refuses this.
    EXPECT_TRUE(show({4, 3, 12, bytes, {}}, QRect(0, 0, 4, 3), shown).isEmpty())
        << "a stride shorter than a row";
    EXPECT_TRUE(show({0, 3, 0, bytes, {}}, QRect(0, 0, 4, 3), shown).isEmpty());
    EXPECT_TRUE(shown.image().isNull());
}

TEST(SharedPicture, ShowsWhatChangedFromAnyStrideIntoPixelsThatImagesHandedOutShare) {
    for (size_t padding : {size_t{0}, size_t{4}, size_t{256}}) {
        SCOPED_TRACE(padding);
        SharedPicture shown;
        EXPECT_EQ(show(update(4, 2, padding, rows(4, 2, padding, 0x30), {}), {}, shown), QRect(0, 0, 4, 2))
            << "a new size is shown whole whatever changed";
        const QImage held = shown.image();
        ASSERT_EQ(held.size(), QSize(4, 2));
        EXPECT_EQ(held.format(), QImage::Format_RGB32);
        EXPECT_EQ(held.pixelColor(3, 1), QColor(0x30, 1, 3)) << "blue, green, red bytes";

        // Two columns and two rows are left from (2, 0) in a 4 x 2 picture, so the 3 x 3 asked for
        // shrinks.
        EXPECT_EQ(show(update(4, 2, padding, rows(4, 2, padding, 0x40), {}), QRect(2, 0, 3, 3), shown),
                  QRect(2, 0, 2, 2))
            << "what it copied, within the picture";
        EXPECT_EQ(held.pixelColor(3, 1).red(), 0x40) << "a held image sees the change, no copy was made";
        EXPECT_EQ(held.pixelColor(1, 1).red(), 0x30) << "outside the rectangle nothing is copied";
        EXPECT_EQ(held.constBits(), shown.image().constBits());

        EXPECT_EQ(show(update(6, 2, padding, rows(6, 2, padding, 0x50), {}), {}, shown), QRect(0, 0, 6, 2));
        EXPECT_EQ(shown.image().size(), QSize(6, 2)) << "a new size shows the whole picture";
        EXPECT_EQ(shown.image().pixelColor(5, 1).red(), 0x50);
        EXPECT_EQ(held.pixelColor(3, 1).red(), 0x40) << "an image of the old size keeps its pixels";
    }
}

TEST(PresentPacing, SixteenMillisecondRule) {
    constexpr uint64_t MS = 1'000'000;
    struct Case {
        uint64_t last, now;
        std::optional<uint32_t> expected;
    };
    // Times are in nanoseconds, waits in milliseconds rounded up: 15.5 ms after the last present
    // leaves 0.5, so 1. A clock that went back waits the full 16.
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
