/*
 * Checks that pixel values become the right colours, first against fixed examples and then by
 * comparing the decoders with one another. Pixels generates the values of a depth and can write
 * them in the form that Raw, ZRLE or Tight expects. The second test decodes them once as Raw and
 * takes that as the reference, then sends the same pixels through each other path and compares the
 * results by index. This works because colours_of and Pixels share the same row order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framebuffer_helpers.h"
#include "vnc/encodings.h"
#include "vnc/pixel.h"
#include "vnc/tight.h"
#include "vnc/zrle.h"
#include "wire.h"

using namespace vnc;
using vnc_test::make;
using vnc_test::Pixel;
using vnc_test::Wire;

namespace {

// Each colour as red, green, blue and alpha; 16-bit channels as TigerVNC's viewer and server
// widen them (red 4 is 32, red 16 is 131).
TEST(PixelConversion, WidensEachDepthToOpaqueColours) {
    // Widening divides and rounds down. Red 4 of 31 gives 4 x 255 / 31 = 32.9, stored as 32, where
    // repeating the upper bits would give 33. The 16-bit values arrive low byte first, so 0x00,
    // 0x20 is 0x2000, which is red 4.
    const struct {
        Depth depth;
        std::vector<uint8_t> in;
        Pixel colour;
    } cases[] = {
        {Depth::True32, {10, 20, 30, 99}, {30, 20, 10, 255}},  // blue first
        {Depth::High16, {0x00, 0xF8}, {255, 0, 0, 255}},
        {Depth::High16, {0xE0, 0x07}, {0, 255, 0, 255}},
        {Depth::High16, {0x1F, 0x00}, {0, 0, 255, 255}},
        {Depth::High16, {0x00, 0x20}, {32, 0, 0, 255}},   // red 4
        {Depth::High16, {0x00, 0x80}, {131, 0, 0, 255}},  // red 16
        {Depth::High16, {0x60, 0x01}, {0, 44, 0, 255}},   // green 11
        {Depth::High16, {0x01, 0x00}, {0, 0, 8, 255}},
        {Depth::Low8, {0x07}, {255, 0, 0, 255}},
        {Depth::Low8, {0x38}, {0, 255, 0, 255}},
        {Depth::Low8, {0xC0}, {0, 0, 255, 255}},
        {Depth::Low8, {0x01}, {36, 0, 0, 255}},
        {Depth::Low8, {0x02}, {72, 0, 0, 255}},
        {Depth::Low8, {0x40}, {0, 0, 85, 255}},
    };
    for (const auto &c : cases) {
        Framebuffer fb = make(1, 1);
        MemoryStream in(c.in);
        ASSERT_TRUE(decode_raw_rect(in, fb, 0, 0, 1, 1, c.depth));
        EXPECT_EQ(vnc_test::at(fb, 0, 0), c.colour) << int(c.in[0]) << " " << int(c.in.back());
    }
}

// Every pixel value of a depth, left to right in rows of 256, as Raw data carries them: all 256
// at 8 bits, all 65536 at 16, and at 32 bits every blue and green with a red made from them.
struct Pixels {
    Depth depth;
    std::vector<uint8_t> raw;
    size_t count = 0;

    explicit Pixels(Depth d) : depth(d), count(d == Depth::Low8 ? 256 : 65536) {
        // At 32 bits v supplies blue and green, and red is derived from it: v = 258 gives blue 2,
        // green 1 and red 42, the low byte of 298. The fourth byte, 0x5A, must have no effect on
        // the colour.
        for (size_t v = 0; v < count; ++v) {
            if (depth == Depth::Low8)
                raw.push_back(uint8_t(v));
            else if (depth == Depth::High16)
                raw.insert(raw.end(), {uint8_t(v), uint8_t(v >> 8)});
            else
                raw.insert(raw.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v * 37 >> 5), 0x5A});
        }
    }
    uint16_t width() const { return 256; }
    // The 8-bit values fill a single row of 256, the other depths 256 rows.
    uint16_t height() const { return uint16_t(count / 256); }
    const uint8_t *at(size_t i) const { return raw.data() + i * bytes_per_pixel(depth); }
    // A pixel as ZRLE compresses it: the 32-bit ones without their fourth byte.
    std::vector<uint8_t> cpixel(size_t i) const { return {at(i), at(i) + compact_pixel_bytes(depth)}; }
    // A pixel as Tight sends it: the 24-bit ones red first.
    std::vector<uint8_t> tight(size_t i) const {
        // Raw holds blue first, so the three colour bytes are reversed and the fourth is left out.
        if (depth == Depth::True32) return {at(i)[2], at(i)[1], at(i)[0]};
        return cpixel(i);
    }
    // The pixels in ZRLE's tile order, each written by `put`.
    Wire tiles(uint8_t subencoding, const std::function<void(Wire &, size_t)> &put) const {
        Wire out;
        for (size_t ty = 0; ty < height(); ty += ZRLE_TILE)
            for (size_t tx = 0; tx < width(); tx += ZRLE_TILE) {
                // Each tile starts with its own subencoding byte. The lower edge is cut to the
                // image, which matters at 8 bits, where tiles are one pixel high. The width needs
                // no cut, since 256 is a multiple of the tile size.
                out.u8(subencoding);
                for (size_t y = ty; y < std::min<size_t>(ty + ZRLE_TILE, height()); ++y)
                    for (size_t x = tx; x < tx + ZRLE_TILE; ++x) put(out, y * width() + x);
            }
        return out;
    }
};

using Colours = std::vector<Pixel>;

Colours colours_of(const Framebuffer &fb) {
    Colours out;
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x) out.push_back(vnc_test::at(fb, x, y));
    return out;
}

// The framebuffer's colours once `decode` has drawn each pixel alone, as a 1x1 rectangle.
Colours pixel_by_pixel(const Pixels &p, const std::function<VncResult<void>(Framebuffer &, size_t)> &decode) {
    // If a pixel fails to decode, a single colour is returned in place of the full list. The
    // caller notices the wrong size and reports the path as not decoded.
    Framebuffer fb = make(p.width(), p.height());
    for (size_t i = 0; i < p.count; ++i)
        if (auto drawn = decode(fb, i); !drawn) return {{0, 0, 0, 0}};
    return colours_of(fb);
}

// Whichever encoding the server sends a pixel in, it shows in the same colour: every value of
// each depth through every path that converts pixels, against Raw.
TEST(PixelConversion, EveryEncodingGivesAPixelTheSameColour) {
    for (const Depth depth : {Depth::True32, Depth::High16, Depth::Low8}) {
        const Pixels p(depth);
        SCOPED_TRACE("depth code " + std::to_string(int(depth)));
        // Decodes one rectangle covering the whole image, with the same one-colour result on
        // failure as pixel_by_pixel.
        const auto whole = [&](const Wire &data, auto decode) {
            Framebuffer fb = make(p.width(), p.height());
            MemoryStream in(data.bytes);
            if (auto drawn = decode(in, fb); !drawn) return Colours{{0, 0, 0, 0}};
            return colours_of(fb);
        };
        const Colours raw = whole(Wire{}.raw(p.raw), [&](MemoryStream &in, Framebuffer &fb) {
            return decode_raw_rect(in, fb, 0, 0, p.width(), p.height(), depth);
        });
        // The comparisons below index raw up to count, so a failed reference has to end the test
        // here.
        ASSERT_EQ(raw.size(), p.count);

        const auto zrle = [&](const Wire &tiles) {
            // The stream is empty because the tile data goes straight to the tile decoder, without
            // zlib compression around it.
            return whole(Wire{}, [&](MemoryStream &, Framebuffer &fb) {
                std::vector<uint8_t> tile;
                return decode_zrle_tiles(tiles.bytes, fb, 0, 0, p.width(), p.height(), depth, tile);
            });
        };
        // One Tight rectangle of pixel i: `prefix`, the pixel, `suffix`.
        TightDecoder tight;
        // The prefix is taken by value because the pixel is appended to it. No length or
        // compression is needed: Tight sends filtered data of fewer than 12 bytes as it is, and
        // one pixel has at most 3.
        const auto tight_pixel = [&](Framebuffer &fb, size_t i, Wire prefix, const Wire &suffix = {}) {
            MemoryStream in(prefix.raw(p.tight(i)).raw(suffix.bytes).bytes);
            return tight.decode_rect(in, fb, uint16_t(i % 256), uint16_t(i / 256), 1, 1, depth);
        };
        std::vector<uint8_t> tight_data;
        for (size_t i = 0; i < p.count; ++i) {
            const auto pixel = p.tight(i);
            tight_data.insert(tight_data.end(), pixel.begin(), pixel.end());
        }
        // The deflater and the Tight decoder both start afresh for each depth, so their zlib
        // streams agree.
        vnc_test::Deflater deflater;
        const auto compressed = deflater.compress(tight_data);

        Wire mask;
        // Every mask bit is set, one per pixel, so the cursor is opaque throughout and its alpha
        // can be compared with Raw's.
        mask.repeat(0xFF, p.count / 8);
        // Some paths are shaped so that the pixel passes through unchanged. In plain RLE the zero
        // after each pixel means a run of one. In the gradient case a 1x1 rectangle has no
        // neighbours to predict from, so the difference sent is the pixel itself.
        const std::pair<const char *, Colours> paths[] = {
            {"Cursor",
             [&] {
                 MemoryStream in(Wire{}.raw(p.raw).raw(mask.bytes).bytes);
                 auto cursor = decode_cursor(in, 0, 0, p.width(), p.height(), depth);
                 Colours out;
                 // A cursor that fails to decode leaves the list empty, which the size check below
                 // catches.
                 if (cursor)
                     for (size_t i = 0; i < p.count; ++i) {
                         const uint8_t *c = cursor->pixels.data() + i * 4;
                         out.push_back({c[RED], c[GREEN], c[BLUE], c[ALPHA]});
                     }
                 return out;
             }()},
            {"ZRLE raw tiles", zrle(p.tiles(0, [&](Wire &w, size_t i) { w.raw(p.cpixel(i)); }))},
            {"ZRLE plain RLE", zrle(p.tiles(128, [&](Wire &w, size_t i) { w.raw(p.cpixel(i)).u8(0); }))},
            {"ZRLE solid tiles", pixel_by_pixel(p,
                                                [&](Framebuffer &fb, size_t i) {
                                                    std::vector<uint8_t> tile;
                                                    return decode_zrle_tiles(
                                                        Wire{}.u8(1).raw(p.cpixel(i)).bytes, fb,
                                                        uint16_t(i % 256), uint16_t(i / 256), 1, 1, depth,
                                                        tile);
                                                })},
            {"Tight copy", whole(Wire{}.u8(0x00).compact(compressed.size()).raw(compressed),
                                 [&](MemoryStream &in, Framebuffer &fb) {
                                     return tight.decode_rect(in, fb, 0, 0, p.width(), p.height(), depth);
                                 })},
            {"Tight fill", pixel_by_pixel(p, [&](Framebuffer &fb,
                                                 size_t i) { return tight_pixel(fb, i, Wire{}.u8(0x80)); })},
            {"Tight palette of one colour",
             pixel_by_pixel(p,
                            [&](Framebuffer &fb, size_t i) {
                                // The control byte 0x40 announces a filter byte, and 1 selects the
                                // palette. The next byte is the number of colours less one, so 0
                                // means one colour. The pixel follows as that colour, and the
                                // suffix is the index that picks it.
                                return tight_pixel(fb, i, Wire{}.u8(0x40).u8(1).u8(0), Wire{}.u8(0));
                            })},
            {"Tight gradient",
             pixel_by_pixel(
                 p, [&](Framebuffer &fb, size_t i) { return tight_pixel(fb, i, Wire{}.u8(0x40).u8(2)); })},
        };
        for (const auto &[path, colours] : paths) {
            // The size is checked before the loop reads colours by index.
            ASSERT_EQ(colours.size(), p.count) << path << " did not decode";
            size_t i = 0;
            while (i < p.count && colours[i] == raw[i]) ++i;
            // Only the first differing pixel of a path is reported, not up to 65536 of them, and
            // the loop then goes on to the next path.
            if (i == p.count) continue;
            const Pixel &got = colours[i], &want = raw[i];
            ADD_FAILURE() << path << ": pixel " << i << " is (" << int(got[0]) << ", " << int(got[1]) << ", "
                          << int(got[2]) << ", " << int(got[3]) << "), through Raw (" << int(want[0]) << ", "
                          << int(want[1]) << ", " << int(want[2]) << ", " << int(want[3]) << ")";
        }
    }
}

}  // namespace
