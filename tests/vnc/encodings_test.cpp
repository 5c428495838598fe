/*
 * Feeds hand-built server messages to the decoders of rectangles, cursors, desktop names and
 * sizes, and checks the pixels, values or errors that come out. A memory stream plays the server,
 * and the bytes remaining in it show how far a decoder has read. That count matters because
 * messages follow one another on the connection: a decoder that stops early or runs on would spoil
 * the next one. Errors are compared by their full text, so rewording one breaks a test here.
 */
#include <gtest/gtest.h>

#include "framebuffer_helpers.h"
#include "vnc/encodings.h"
#include "vnc/pixel.h"
#include "wire.h"

using namespace vnc;
using vnc_test::make;
using vnc_test::Wire;

namespace {

// Every pixel a different colour, so any misplaced row or column shows.
void paint_pattern(Framebuffer &fb) {
    // The first two components carry x and y, so colours stay distinct up to 256 pixels a side.
    for (uint16_t y = 0; y < fb.height(); ++y)
        for (uint16_t x = 0; x < fb.width(); ++x)
            ASSERT_TRUE(fb.fill_rect(x, y, 1, 1, colour_word(uint8_t(x), uint8_t(y), uint8_t(x ^ y))));
}

TEST(RawRect, ConvertsPixelsAndRefusesRectanglesOutside) {
    Framebuffer fb = make(4, 4);
    // Pixels arrive as blue, green, red and a spare byte. The spare one (0 and 99 here) is
    // ignored, and alpha becomes 255.
    MemoryStream in(Wire{}.raw({30, 20, 10, 0, 60, 50, 40, 99}).bytes);
    ASSERT_TRUE(decode_raw_rect(in, fb, 1, 1, 2, 1, Depth::True32));
    EXPECT_EQ(vnc_test::at(fb, 1, 1), (std::array<uint8_t, 4>{10, 20, 30, 255}));
    EXPECT_EQ(vnc_test::at(fb, 2, 1), (std::array<uint8_t, 4>{40, 50, 60, 255}));

    // 16-bit pixels come low byte first with five bits of red on top: 00 F8 is 0xF800, full red,
    // and 1F 00 is 0x001F, full blue. Full components must widen to 255, not 248.
    MemoryStream sixteen(Wire{}.raw({0x00, 0xF8, 0x1F, 0x00}).bytes);
    ASSERT_TRUE(decode_raw_rect(sixteen, fb, 0, 3, 2, 1, Depth::High16));
    EXPECT_EQ(vnc_test::at(fb, 0, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(vnc_test::at(fb, 1, 3), (std::array<uint8_t, 4>{0, 0, 255, 255}));

    // Columns 3 and 4 are asked of a buffer that ends at column 3. The stream holds more than the
    // 16 bytes needed, so the untouched 64 show that the check comes before any read.
    MemoryStream outside(Wire{}.repeat(1, 64).bytes);
    auto refused = decode_raw_rect(outside, fb, 3, 0, 2, 2, Depth::True32);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "VNC bounds violation: rect (3,0 2x2) exceeds framebuffer (4x4)");
    EXPECT_EQ(outside.remaining(), 64u);

    // Two 32-bit pixels need 8 bytes; this is one short.
    MemoryStream truncated(Wire{}.repeat(1, 7).bytes);
    auto cut = decode_raw_rect(truncated, fb, 0, 0, 2, 1, Depth::True32);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().display(), "I/O error: failed to fill whole buffer");
}

TEST(CopyRect, MatchesACopyThroughASpareBufferInEveryDirection) {
    // The moves are far smaller than the 100x100 block, so source and target always overlap.
    // Copying rows from the top for {0, 10} would overwrite row 25 before it is read, and {1, 0}
    // does the same within a row.
    const struct {
        int dx, dy;
    } moves[] = {{0, 10}, {0, -10}, {10, 0}, {-10, 0}, {7, 3}, {-3, -7}, {1, 0}, {0, 1}};
    for (const auto &m : moves) {
        Framebuffer fb = make(130, 130);
        paint_pattern(fb);
        const uint16_t sx = 15, sy = 15, w = 100, h = 100;
        const uint16_t dx = uint16_t(sx + m.dx), dy = uint16_t(sy + m.dy);
        // Holds the source rows from before the move, so the expected picture cannot suffer from
        // the overlap.
        std::vector<uint8_t> spare;
        for (int r = 0; r < h; ++r) {
            const uint8_t *row = fb.pixels().data() + ((sy + r) * 130 + sx) * 4;
            spare.insert(spare.end(), row, row + w * 4);
        }
        Framebuffer expected = make(130, 130);
        paint_pattern(expected);
        ASSERT_TRUE(expected.blit_rgb32(dx, dy, w, h, spare));

        // The message carries only the source position; the target and size come from the
        // rectangle's header, passed as arguments.
        MemoryStream in(Wire{}.u16(sx).u16(sy).bytes);
        ASSERT_TRUE(decode_copy_rect(in, fb, dx, dy, w, h));
        EXPECT_EQ(fb.pixels(), expected.pixels()) << m.dx << "," << m.dy;
    }
}

TEST(CopyRect, ChecksBothRectangles) {
    Framebuffer fb = make(50, 50);
    paint_pattern(fb);
    const std::vector<uint8_t> before = fb.pixels();
    MemoryStream same(Wire{}.u16(5).u16(5).bytes);
    ASSERT_TRUE(decode_copy_rect(same, fb, 5, 5, 10, 10));
    EXPECT_EQ(fb.pixels(), before);

    // The target fits, so the source, which would end at column 55 of 50, is the only reason to
    // refuse.
    MemoryStream source_outside(Wire{}.u16(45).u16(0).bytes);
    auto refused = decode_copy_rect(source_outside, fb, 0, 0, 10, 10);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "rect (45,0 10x10) exceeds framebuffer (50x50)");
    EXPECT_EQ(fb.pixels(), before);
}

TEST(Cursor, ReadsColoursAndTheMask) {
    // Nine one-byte pixels are followed by a mask of one bit per pixel, highest bit first, with
    // rows padded to whole bytes: FF covers eight pixels and the top bit of 80 the ninth.
    MemoryStream in(Wire{}.repeat(0x07, 9).u8(0xFF).u8(0x80).bytes);
    auto cursor = decode_cursor(in, 3, 0, 9, 1, Depth::Low8);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->width, 9);
    EXPECT_EQ(cursor->hotspot_x, 3);
    EXPECT_EQ(cursor->hotspot_y, 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(cursor->pixels[i * 4 + ALPHA], 255);
    EXPECT_EQ(cursor->pixels[RED], 255);

    MemoryStream clear(Wire{}.repeat(0x07, 9).u8(0).u8(0).bytes);
    auto transparent = decode_cursor(clear, 0, 0, 9, 1, Depth::Low8);
    ASSERT_TRUE(transparent);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(transparent->pixels[i * 4 + ALPHA], 0);
    EXPECT_EQ(transparent->pixels[RED], 255);  // colour kept under the mask

    // A cursor without area reads nothing, so an empty stream is enough, and its width and hot
    // spot are reset to 0 as well.
    MemoryStream nothing(std::vector<uint8_t>{});
    auto empty = decode_cursor(nothing, 2, 2, 5, 0, Depth::True32);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->width, 0);
    EXPECT_EQ(empty->height, 0);
    EXPECT_EQ(empty->hotspot_x, 0);

    // A hot spot past the image's edge is clamped onto its last column and row.
    MemoryStream outside(Wire{}.repeat(0x07, 6).u8(0xE0).u8(0xE0).bytes);
    auto clamped = decode_cursor(outside, 40, 2, 3, 2, Depth::Low8);
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->hotspot_x, 2);
    EXPECT_EQ(clamped->hotspot_y, 1);

    // Four bytes a pixel, then 384 mask rows of 384 / 8 = 48 bytes.
    MemoryStream big(Wire{}.repeat(0, 384 * 384 * 4 + 48 * 384).bytes);
    EXPECT_TRUE(decode_cursor(big, 0, 0, 384, 384, Depth::True32));
    // The stream is empty, yet the error is about bounds: the size is refused before any read. The
    // cap holds for each side, not for the area.
    auto huge = decode_cursor(nothing, 0, 0, 385, 1, Depth::True32);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().display(), "VNC bounds violation: cursor dimensions 385x1 exceed cap 384x384");
}

TEST(DesktopName, CapsTheWireLengthAndKeepsTheFirstBytes) {
    // All 300 bytes must be consumed though 256 are kept, or the remainder would be taken for the
    // next message.
    MemoryStream long_name(Wire{}.u32(300).repeat('a', 300).bytes);
    auto name = decode_desktop_name(long_name, 256);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, std::string(256, 'a'));
    EXPECT_EQ(long_name.remaining(), 0u);

    // The limit of 2 cuts the two-byte character C3 A9 in half; the stray C3 becomes U+FFFD, so
    // the result may be longer than the limit.
    MemoryStream split(Wire{}.u32(3).raw({'a', 0xC3, 0xA9}).bytes);
    EXPECT_EQ(*decode_desktop_name(split, 2), "a\xEF\xBF\xBD");

    MemoryStream largest(Wire{}.u32(65536).repeat('b', 65536).bytes);
    EXPECT_TRUE(decode_desktop_name(largest, 256));
    // The length is refused before the text is read, which leaves the ten bytes in place.
    MemoryStream too_long(Wire{}.u32(65537).repeat('b', 10).bytes);
    auto refused = decode_desktop_name(too_long, 256);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "VNC bounds violation: DesktopName wire length 65537 exceeds cap 65536");
    EXPECT_EQ(too_long.remaining(), 10u);
}

TEST(ExtendedDesktopSize, KeepsTheFirstScreenAndResizes) {
    Framebuffer fb = make(10, 10);
    // A screen takes 16 bytes: an id, 8 bytes of position and size, and flags. The values 99 and
    // 98 would show if the second screen replaced the first.
    const Wire second_screen = Wire{}.u32(99).repeat(0, 8).u32(98);
    MemoryStream in(Wire{}
                        .u8(2)
                        .repeat(0, 3)
                        .u32(0x0A0B0C0D)
                        .repeat(9, 8)
                        .u32(5)
                        .raw(second_screen.bytes)
                        .u8(0xAA)
                        .bytes);
    auto screen = decode_extended_desktop_size(in, fb, 20, 30);
    ASSERT_TRUE(screen);
    // The outer result tells whether decoding worked, the inner one whether a screen was listed; a
    // count of zero is a success without a screen.
    ASSERT_TRUE(*screen);
    EXPECT_EQ((*screen)->id, 0x0A0B0C0Du);
    EXPECT_EQ((*screen)->flags, 5u);
    EXPECT_EQ(fb.width(), 20);
    EXPECT_EQ(fb.height(), 30);
    // The second screen is dropped but still consumed; only the 0xAA marker is left.
    EXPECT_EQ(in.remaining(), 1u);
    MemoryStream none(Wire{}.u8(0).repeat(0, 3).bytes);
    auto no_screen = decode_extended_desktop_size(none, fb, 20, 30);
    ASSERT_TRUE(no_screen);
    EXPECT_FALSE(*no_screen);
    MemoryStream again(Wire{}.u8(0).repeat(0, 3).bytes);
    auto refused = decode_extended_desktop_size(again, fb, 8193, 30);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "invalid framebuffer dimensions 8193x30 (allowed 1..=8192)");
}

}  // namespace
