#include "app/sessions/rdp/rdp_frame_copy.h"

#include <gtest/gtest.h>

#include <QColor>

#include <vector>

namespace app::rdp_frame {
namespace {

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

rdp::FrameUpdate update(uint32_t width, uint32_t height, size_t padding, const std::vector<uint8_t> &bytes,
                        const std::vector<rdp::FrameRect> &damage) {
    return {width, height, uint32_t(width * 4 + padding), bytes, damage};
}

uint8_t tag_at(const PixelBuffer &picture, uint32_t x, uint32_t y) {
    return picture.bytes[(size_t(y) * picture.width + x) * 4 + 2];
}

TEST(CopyDamage, AFirstFrameIsCopiedWholeFromAnyStride) {
    for (size_t padding : {size_t{0}, size_t{4}, size_t{256}}) {
        const auto bytes = rows(5, 3, padding);
        PixelBuffer picture;
        EXPECT_EQ(copy_damage(update(5, 3, padding, bytes, {{1, 1, 1, 1}}), picture), QRect(0, 0, 5, 3))
            << "a new size is copied whole whatever was painted";
        ASSERT_EQ(picture.bytes.size(), 5u * 3 * 4);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                const uint8_t *pixel = &picture.bytes[(y * 5 + x) * 4];
                EXPECT_EQ((std::vector<uint8_t>(pixel, pixel + 4)),
                          (std::vector<uint8_t>{uint8_t(x), uint8_t(y), 0x55, 0xFF}));
            }
    }
}

TEST(CopyDamage, LaterFramesCopyOnlyThePaintedRectangles) {
    PixelBuffer picture;
    copy_damage(update(8, 6, 0, rows(8, 6, 0, 0x11), {}), picture);
    const auto next = rows(8, 6, 8, 0x22);
    EXPECT_EQ(copy_damage(update(8, 6, 8, next, {{1, 1, 2, 2}, {6, 4, 9, 9}}), picture), QRect(1, 1, 7, 5))
        << "the bounding rectangle, clipped to the frame";
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool painted = (x >= 1 && x < 3 && y >= 1 && y < 3) || (x >= 6 && y >= 4);
            EXPECT_EQ(tag_at(picture, x, y), painted ? 0x22 : 0x11) << x << "," << y;
        }
    EXPECT_TRUE(copy_damage(update(8, 6, 8, next, {{8, 0, 4, 4}}), picture).isEmpty()) << "outside: nothing";
}

TEST(CopyDamage, FramesWhoseRowsDoNotFitTheirBytesCopyNothing) {
    PixelBuffer picture;
    auto bytes = rows(4, 3, 0);
    bytes.resize(40);
    EXPECT_TRUE(copy_damage(update(4, 3, 0, bytes, {{0, 0, 4, 3}}), picture).isEmpty());
    EXPECT_TRUE(copy_damage({4, 3, 12, bytes, {}}, picture).isEmpty()) << "a stride shorter than a row";
    EXPECT_TRUE(copy_damage({0, 3, 0, bytes, {}}, picture).isEmpty());
    EXPECT_EQ(picture.width, 0u);
}

TEST(SharedPicture, ImagesHandedOutShareThePixelsThatAreChangedInPlace) {
    PixelBuffer painted;
    copy_damage(update(4, 2, 0, rows(4, 2, 0, 0x30), {}), painted);
    SharedPicture shown;
    EXPECT_EQ(show(painted, painted.rect(), shown), QRect(0, 0, 4, 2));
    const QImage held = shown.image();
    ASSERT_EQ(held.size(), QSize(4, 2));
    EXPECT_EQ(held.format(), QImage::Format_RGB32);
    EXPECT_EQ(held.pixelColor(3, 1), QColor(0x30, 1, 3)) << "blue, green, red bytes";

    copy_damage(update(4, 2, 0, rows(4, 2, 0, 0x40), {{2, 0, 2, 2}}), painted);
    EXPECT_EQ(show(painted, QRect(2, 0, 3, 3), shown), QRect(2, 0, 2, 2))
        << "what it copied, within the picture";
    EXPECT_EQ(held.pixelColor(3, 1).red(), 0x40) << "a held image sees the change, no copy was made";
    EXPECT_EQ(held.pixelColor(1, 1).red(), 0x30);
    EXPECT_EQ(held.constBits(), shown.image().constBits());

    copy_damage(update(6, 2, 0, rows(6, 2, 0, 0x50), {}), painted);
    EXPECT_EQ(show(painted, {}, shown), QRect(0, 0, 6, 2));
    EXPECT_EQ(shown.image().size(), QSize(6, 2)) << "a new size shows the whole picture";
    EXPECT_EQ(shown.image().pixelColor(5, 1).red(), 0x50);
    EXPECT_EQ(held.pixelColor(3, 1).red(), 0x40) << "an image of the old size keeps its pixels";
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
