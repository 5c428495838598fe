/*
 * Checks the damage rectangle of a frame, the QImage laid over a session's own drawing buffer, and
 * the wait between two presents. rows() makes the pixel bytes for both kinds of frame: update()
 * wraps them as a view with no owning buffer, which is enough for damage_bounds, while Drawing
 * puts them in a shared buffer that picture_of can hold on to. The picture tests spoil such a
 * frame in one way at a time, or replace the Drawing and watch who still owns the pixels.
 */
#include "app/sessions/rdp/picture.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <memory>
#include <vector>

namespace app::sessions::rdp {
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

::rdp::FrameUpdate update(uint32_t width, uint32_t height, size_t padding, const std::vector<uint8_t> &bytes,
                          const std::vector<::rdp::FrameRect> &damage) {
    // The result only views `bytes` and `damage`, so both must outlive it. The braced damage lists
    // below are temporaries that last until the end of the full expression, long enough for the
    // call around them.
    return {width, height, uint32_t(width * 4 + padding), bytes, damage};
}

TEST(DamageBounds, TheBoundingRectangleOfWhatWasPaintedWithinTheFrame) {
    const auto bytes = rows(8, 6, 8);
    // The second rectangle is cut to columns 6 and 7 and rows 4 and 5, so the union runs from (1,
    // 1) to (7, 5) inclusive: 7 wide, 5 high.
    EXPECT_EQ(damage_bounds(update(8, 6, 8, bytes, {{1, 1, 2, 2}, {6, 4, 9, 9}})), QRect(1, 1, 7, 5))
        << "clipped to the frame";
    EXPECT_TRUE(damage_bounds(update(8, 6, 8, bytes, {{8, 0, 4, 4}})).isEmpty()) << "outside: nothing";
    EXPECT_TRUE(damage_bounds(update(8, 6, 8, bytes, {})).isEmpty());
}

// A session's drawing buffer of width x height pixels, each row followed by `padding` bytes, as the
// engine hands it over; pixel (x, y) holds the bytes x, y, `tag`, 0xFF.
struct Drawing {
    Drawing(uint32_t width, uint32_t height, size_t padding, uint8_t tag)
        : width(width), height(height), stride(uint32_t(width * 4 + padding)) {
        const auto bytes = rows(width, height, padding, tag);
        buffer = std::make_shared<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), buffer.get());
        size = bytes.size();
    }
    ::rdp::FrameUpdate frame() const {
        // The frame carries a reference to the buffer beside the view of its bytes, which lets a
        // picture outlive the Drawing.
        return {width, height, stride, std::span<const uint8_t>(buffer.get(), size), {}, buffer};
    }
    uint32_t width, height, stride;
    size_t size;
    std::shared_ptr<uint8_t[]> buffer;
};

TEST(FramePicture, FramesWithoutABufferOfTheirOwnOrWhoseRowsDoNotFitShowNothing) {
    const Drawing drawing(4, 3, 0, 0x55);
    ::rdp::FrameUpdate frame = drawing.frame();
    // Three rows of 16 bytes need 48, so 40 leave the last row 8 bytes short.
    frame.bytes = frame.bytes.first(40);
    const ::rdp::FrameRect whole{0, 0, 4, 3};
    frame.damage = std::span(&whole, 1);
    EXPECT_TRUE(damage_bounds(frame).isEmpty()) << "rows beyond the bytes";
    EXPECT_TRUE(picture_of(frame).isNull());
    frame = drawing.frame();
    frame.stride = 12;
    EXPECT_TRUE(picture_of(frame).isNull()) << "a stride shorter than a row";
    frame = drawing.frame();
    frame.width = 0;
    EXPECT_TRUE(picture_of(frame).isNull());
    frame = drawing.frame();
    frame.buffer = nullptr;
    EXPECT_TRUE(picture_of(frame).isNull()) << "bytes that live only during the call";
    frame = drawing.frame();
    frame.bytes = frame.bytes.subspan(4);
    // At width 3 the rows still fit: 2 * 16 + 12 = 44 bytes, just what is left after skipping 4.
    // The start address, no longer the buffer's, is the one reason left to refuse.
    frame.width = 3;
    EXPECT_TRUE(picture_of(frame).isNull()) << "bytes that are not the buffer's own";
}

TEST(FramePicture, IsTheSessionsBufferItselfAndKeepsItAliveThroughAResize) {
    for (size_t padding : {size_t{0}, size_t{4}, size_t{256}}) {
        SCOPED_TRACE(padding);
        auto drawing = std::make_unique<Drawing>(4, 2, padding, 0x30);
        QImage picture = picture_of(drawing->frame());
        ASSERT_EQ(picture.size(), QSize(4, 2));
        EXPECT_EQ(picture.format(), QImage::Format_RGB32);
        EXPECT_EQ(picture.pixelColor(3, 1), QColor(0x30, 1, 3)) << "blue, green, red bytes";
        EXPECT_EQ(picture.constBits(), drawing->buffer.get()) << "no copy of the pixels";
        EXPECT_TRUE(is_picture_of(picture, drawing->frame()));

        // Row 1, pixel 3, byte 2 (red): without padding that is byte 16 + 12 + 2 = 30.
        drawing->buffer[size_t(drawing->stride) + 3 * 4 + 2] = 0x40;
        EXPECT_EQ(picture.pixelColor(3, 1).red(), 0x40) << "what the session draws next is shown";

        // A resize: the session draws into a new buffer and lets the old one go.
        const std::weak_ptr<uint8_t[]> old = drawing->buffer;
        // Once the old Drawing is destroyed here, the picture holds the last reference to the old
        // buffer.
        drawing = std::make_unique<Drawing>(6, 2, padding, 0x50);
        EXPECT_FALSE(is_picture_of(picture, drawing->frame()));
        ASSERT_FALSE(old.expired()) << "the picture shown still holds its pixels";
        EXPECT_EQ(picture.pixelColor(3, 1).red(), 0x40);
        EXPECT_EQ(picture_of(drawing->frame()).pixelColor(5, 1).red(), 0x50);
        picture = QImage();
        EXPECT_TRUE(old.expired()) << "and lets them go with the last image of them";
    }
}

TEST(PresentPacing, SixteenMillisecondRule) {
    constexpr uint64_t MS = 1'000'000;
    struct Case {
        uint64_t last, now;
        std::optional<uint32_t> expected;
    };
    // Times are in nanoseconds, results in milliseconds still to wait. After 3 ms 13 remain; after
    // 15.5 ms the answer is a whole 1, not 0; from exactly 16 ms on there is no wait. A clock that
    // reads earlier than the last present counts as no time passed and gives the full 16.
    const Case cases[] = {
        {100 * MS, 103 * MS, 13u},          {100 * MS, 100 * MS + 15 * MS + MS / 2, 1u},
        {100 * MS, 120 * MS, std::nullopt}, {100 * MS, 116 * MS, std::nullopt},
        {100 * MS, 100 * MS, 16u},          {200 * MS, 100 * MS, 16u},
        {0, 50 * MS, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(present_pacing(c.last, c.now), c.expected) << c.now - c.last;
}

}  // namespace
}  // namespace app::sessions::rdp
