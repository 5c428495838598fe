/*
 * Exercises ZRLE rectangle decoding at two levels. Some tests hand already inflated tile bytes
 * straight to decode_zrle_tiles, so subencodings and their errors can be checked without zlib.
 * Others push a length-prefixed, deflated payload through ZrleDecoder::decode_rect, which adds the
 * size limits and the zlib stream. A decoder belongs with the deflater that feeds it: consecutive
 * rectangles have to pass through the same pair in order. Results are judged by probing
 * framebuffer pixels and comparing error text exactly, so rewording a message breaks these tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framebuffer_helpers.h"
#include "vnc/zrle.h"
#include "wire.h"

using namespace vnc;
using vnc_test::at;
using vnc_test::Deflater;
using vnc_test::make;
using vnc_test::Pixel;
using vnc_test::Wire;

namespace {

// Returns an empty string on success and the displayed error otherwise, so one EXPECT_EQ covers
// both outcomes and prints the message on a mismatch. The rectangle is placed at 0,0.
std::string tiles_error(Framebuffer &fb, const Wire &w, uint16_t width, uint16_t height,
                        Depth depth = Depth::True32) {
    std::vector<uint8_t> tile;
    auto r = decode_zrle_tiles(w.bytes, fb, 0, 0, width, height, depth, tile);
    return r ? "" : r.error().display();
}

// Puts the u32 byte count of the compressed data in front of it, as decode_rect expects. The
// deflater comes from the caller so that several payloads can be made with the same one.
Wire zrle_payload(Deflater &deflater, const Wire &tiles) {
    const auto z = deflater.compress(tiles.bytes);
    return Wire{}.u32(uint32_t(z.size())).raw(z);
}

TEST(ZrleTiles, CutsTheRectangleIntoTilesRowByRow) {
    Framebuffer fb = make(120, 80);
    Wire tiles;
    // Subencoding 1 is a solid tile with a single colour. The three colour bytes run blue, green,
    // red, so i ends up in the red channel and tells the tiles apart.
    for (uint8_t i = 1; i <= 4; ++i) tiles.u8(1).raw({0, 0, i});
    Deflater deflater;
    MemoryStream in(zrle_payload(deflater, tiles).bytes);
    ZrleDecoder zrle;
    ASSERT_TRUE(zrle.decode_rect(in, fb, 10, 5, 100, 70, Depth::True32));
    // Tiles are at most 64x64, so 100x70 at 10,5 splits into columns 10..73 and 74..109 and rows
    // 5..68 and 69..74. The probes are opposite corners of the four tiles.
    const struct {
        int x, y;
        uint8_t tile;
    } probes[] = {{10, 5, 1},  {73, 68, 1}, {74, 5, 2},  {109, 68, 2},
                  {10, 69, 3}, {73, 74, 3}, {74, 69, 4}, {109, 74, 4}};
    for (const auto &p : probes) EXPECT_EQ(at(fb, p.x, p.y), (Pixel{p.tile, 0, 0, 255})) << p.x << "," << p.y;
    // The first column right of the rectangle (10 + 100) and the first row below it (5 + 70) must
    // stay untouched.
    EXPECT_EQ(at(fb, 110, 5), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(fb, 10, 75), (Pixel{0, 0, 0, 255}));
}

TEST(ZrleTiles, DecodesEverySubencoding) {
    Framebuffer fb = make(64, 64);
    // Raw 2x1 in 16-bit pixels.
    EXPECT_EQ(tiles_error(fb, Wire{}.u8(0).raw({0x00, 0xF8, 0x1F, 0x00}), 2, 1, Depth::High16), "");
    // The bytes 00 F8 are little-endian 0xF800, five full red bits, which widen to 255 rather than
    // 248.
    EXPECT_EQ(at(fb, 0, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(fb, 1, 0), (Pixel{0, 0, 255, 255}));
    // Solid.
    EXPECT_EQ(tiles_error(fb, Wire{}.u8(1).raw({0, 0, 0xFF}), 64, 64), "");
    EXPECT_EQ(at(fb, 63, 63), (Pixel{255, 0, 0, 255}));
    // Packed palette, 3 colours, 5 wide: 2 bits a pixel, 2 bytes a row.
    const Wire packed =
        Wire{}.u8(3).raw({0, 0, 1, 0, 0, 2, 0, 0, 3}).raw({0b00011000, 0b01000000, 0b10100101, 0b00000000});
    EXPECT_EQ(tiles_error(fb, packed, 5, 2), "");
    // The first row's bits 00 01 10 00 01 select colours 0, 1, 2, 0, 1, whose red values are 1, 2,
    // 3, 1, 2. The six bits left over are padding, since each row starts on a new byte.
    const uint8_t row0[] = {1, 2, 3, 1, 2}, row1[] = {3, 3, 2, 2, 1};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(at(fb, x, 0)[0], row0[x]) << x;
        EXPECT_EQ(at(fb, x, 1)[0], row1[x]) << x;
    }
    // Packed palette with 16 colours: 4 bits a pixel.
    Wire sixteen = Wire{}.u8(16);
    for (uint8_t i = 0; i < 16; ++i) sixteen.raw({0, 0, uint8_t(100 + i)});
    sixteen.raw({0xF0, 0x5A});
    EXPECT_EQ(tiles_error(fb, sixteen, 4, 1), "");
    // The high nibble is the left pixel: F0 5A gives indices 15, 0, 5, 10, and red is 100 plus the
    // index.
    EXPECT_EQ(at(fb, 0, 0)[0], 115);
    EXPECT_EQ(at(fb, 1, 0)[0], 100);
    EXPECT_EQ(at(fb, 3, 0)[0], 110);
    // Plain RLE: 1 + 255 + 255 + 3 = 514 pixels, then the rest of a 32x32 tile.
    EXPECT_EQ(tiles_error(fb, Wire{}.u8(128).raw({9, 9, 9}).raw({255, 255, 3}).raw({8, 8, 8}).u8(255).u8(254),
                          32, 32),
              "");
    // Pixel 513 is the last of the first run, at 1,16. The second run is 1 + 255 + 254 = 510
    // pixels, and 514 + 510 fills the 1024 of the tile exactly.
    EXPECT_EQ(at(fb, 513 % 32, 513 / 32), (Pixel{9, 9, 9, 255}));
    EXPECT_EQ(at(fb, 514 % 32, 514 / 32), (Pixel{8, 8, 8, 255}));
    EXPECT_EQ(at(fb, 31, 31), (Pixel{8, 8, 8, 255}));
    // Palette RLE: 0x81 is colour 1 with a run length, 0x00 a single pixel of colour 0.
    EXPECT_EQ(tiles_error(fb, Wire{}.u8(130).raw({0, 0, 5, 0, 0, 6}).u8(0x81).u8(1).u8(0x00), 3, 1), "");
    // A length byte of 1 means two pixels, because the stored length is one less than the run.
    EXPECT_EQ(at(fb, 0, 0)[0], 6);
    EXPECT_EQ(at(fb, 1, 0)[0], 6);
    EXPECT_EQ(at(fb, 2, 0)[0], 5);
    // Bytes after the last tile are ignored.
    EXPECT_EQ(tiles_error(fb, Wire{}.u8(1).raw({1, 1, 1}).raw({7, 7, 7}), 4, 4), "");
}

TEST(ZrleTiles, RefusesMalformedTiles) {
    // Each entry breaks one rule. The bits 11 pick index 3 from a three-colour palette; a 4x2 tile
    // at one bit a pixel needs two bytes but gets one; a length byte of 16 makes a run of 17 in a
    // 16-pixel tile. Seventeen 255s already give 1 + 4335 = 4336, beyond the 4096 pixels of a
    // 64x64 tile.
    const struct {
        Wire tiles;
        uint16_t w, h;
        Depth depth;
        std::string error;
    } cases[] = {
        {Wire{}, 4, 4, Depth::True32, "VNC protocol error: truncated ZRLE tile header"},
        {Wire{}.u8(17), 4, 4, Depth::True32, "VNC protocol error: invalid ZRLE subencoding 17"},
        {Wire{}.u8(127), 4, 4, Depth::True32, "VNC protocol error: invalid ZRLE subencoding 127"},
        {Wire{}.u8(129), 4, 4, Depth::True32, "VNC protocol error: invalid ZRLE subencoding 129"},
        {Wire{}.u8(3).raw({1, 0, 0, 2, 0, 0, 3, 0, 0}).u8(0b11000000), 5, 1, Depth::True32,
         "VNC protocol error: ZRLE packed palette index out of range"},
        {Wire{}.u8(2).raw({1, 0, 0, 2, 0, 0}).u8(0), 4, 2, Depth::True32,
         "VNC protocol error: truncated ZRLE packed tile"},
        {Wire{}.u8(130).raw({1, 0, 0, 2, 0, 0}).u8(0x02), 4, 4, Depth::True32,
         "VNC protocol error: ZRLE palette RLE index out of range"},
        {Wire{}.u8(130).raw({1, 0, 0, 2, 0, 0}).u8(0x01), 4, 4, Depth::True32,
         "VNC protocol error: truncated ZRLE palette RLE index"},
        {Wire{}.u8(128).raw({1, 1, 1}).u8(255), 64, 64, Depth::True32,
         "VNC protocol error: truncated ZRLE RLE length"},
        {Wire{}.u8(128).raw({1, 1, 1}).repeat(255, 17).u8(0), 64, 64, Depth::True32,
         "VNC bounds violation: ZRLE RLE length exceeds 64x64 tile"},
        {Wire{}.u8(128).raw({1, 1, 1}).u8(16), 4, 4, Depth::True32,
         "VNC bounds violation: ZRLE plain RLE run overflows tile"},
        {Wire{}.u8(130).raw({1, 0, 0, 2, 0, 0}).u8(0x81).u8(16), 4, 4, Depth::True32,
         "VNC bounds violation: ZRLE palette RLE run overflows tile"},
        {Wire{}.u8(1).raw({1, 1}), 4, 4, Depth::True32, "VNC protocol error: truncated ZRLE 24-bit CPIXEL"},
        {Wire{}.u8(0).raw({1, 1, 1}), 2, 1, Depth::High16, "VNC protocol error: truncated ZRLE 16-bit PIXEL"},
        {Wire{}.u8(0).raw({1}), 2, 1, Depth::Low8, "VNC protocol error: truncated ZRLE 8-bit PIXEL"},
    };
    for (const auto &c : cases) {
        Framebuffer fb = make(64, 64);
        EXPECT_EQ(tiles_error(fb, c.tiles, c.w, c.h, c.depth), c.error);
    }
    // Sixteen 255s reach 4081 and reading goes on; a run that ends on the tile's last pixel is fine.
    Framebuffer fb = make(64, 64);
    // 1 + 16 * 255 + 15 = 4096, exactly 64x64.
    EXPECT_EQ(tiles_error(fb, Wire{}.u8(128).raw({1, 1, 1}).repeat(255, 16).u8(15), 64, 64), "");
    EXPECT_EQ(tiles_error(fb, Wire{}.u8(128).raw({1, 1, 1}).u8(15), 4, 4), "");
}

TEST(ZrleTiles, KeepsEarlierTilesWhenALaterOneFails) {
    Framebuffer fb = make(128, 64);
    EXPECT_EQ(tiles_error(fb, Wire{}.u8(1).raw({7, 7, 7}).u8(17), 128, 64),
              "VNC protocol error: invalid ZRLE subencoding 17");
    // Tiles are painted as they are decoded and not rolled back: the last pixel of the first tile
    // holds its colour, while the first pixel of the failed one is unchanged.
    EXPECT_EQ(at(fb, 63, 63), (Pixel{7, 7, 7, 255}));
    EXPECT_EQ(at(fb, 64, 0), (Pixel{0, 0, 0, 255}));
}

TEST(ZrleRect, BoundsTheCompressedAndInflatedSizes) {
    Framebuffer fb = make(200, 200);
    // One decoder serves the whole table, so the short body in the last case must still be
    // reported as a read error after the bad zlib header before it.
    ZrleDecoder zrle;
    const struct {
        Wire bytes;
        std::string error;
    } cases[] = {
        {Wire{}.u32(0).repeat(1, 8),
         "VNC bounds violation: ZRLE compressed length 0 out of bounds (1..=16777216)"},
        {Wire{}.u32(16777217),
         "VNC bounds violation: ZRLE compressed length 16777217 out of bounds (1..=16777216)"},
        {Wire{}.u32(4).raw({1, 2, 3, 4}), "VNC protocol error: ZRLE zlib error: incorrect header check"},
        {Wire{}.u32(10).repeat(0, 3), "I/O error: failed to fill whole buffer"},
    };
    for (const auto &c : cases) {
        MemoryStream in(c.bytes.bytes);
        auto r = zrle.decode_rect(in, fb, 0, 0, 100, 70, Depth::True32);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.error);
        // Only the zero-length case is 12 bytes long (4 of length, 8 of data). Its 8 data bytes
        // must still be unread, as the length is refused before the body is touched.
        if (c.bytes.bytes.size() == 12) {
            EXPECT_EQ(in.remaining(), 8u);
        }
    }
    // 100x70 is four tiles: a cap of 65536 inflated bytes.
    Deflater deflater;
    // 300000 zeros deflate to far less than the compressed limit, so it is the inflated size that
    // stops this one.
    MemoryStream bomb(zrle_payload(deflater, Wire{}.repeat(0, 300000)).bytes);
    // The other decoder has already been fed a bad zlib header, so this payload needs a new
    // stream.
    ZrleDecoder fresh;
    auto r = fresh.decode_rect(bomb, fb, 0, 0, 100, 70, Depth::True32);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "VNC bounds violation: ZRLE decompressed data exceeded cap (65536 bytes) — possible zlib bomb");
}

TEST(ZrleRect, FeedsAnEmptyRectanglesBytesToTheStream) {
    Framebuffer fb = make(64, 64);
    ZrleDecoder zrle;
    Deflater deflater;
    // Both payloads come from one deflater, so the second continues the zlib stream of the first
    // and cannot be inflated on its own.
    Wire w = zrle_payload(deflater, Wire{}.u8(1).raw({3, 3, 3}));
    w.raw(zrle_payload(deflater, Wire{}.u8(1).raw({3, 3, 3})).bytes);
    MemoryStream in(w.bytes);
    // A width of 0 paints nothing, yet the payload must still be read and inflated; skipping it
    // would leave the decoder out of step for the next rectangle.
    ASSERT_TRUE(zrle.decode_rect(in, fb, 0, 0, 0, 4, Depth::True32));
    EXPECT_EQ(at(fb, 0, 0), (Pixel{0, 0, 0, 255}));
    auto second = zrle.decode_rect(in, fb, 0, 0, 4, 4, Depth::True32);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_EQ(at(fb, 3, 3), (Pixel{3, 3, 3, 255}));
    // Both length prefixes and bodies were consumed in full, so a following message would be read
    // from the right place.
    EXPECT_EQ(in.remaining(), 0u);
}

}  // namespace
