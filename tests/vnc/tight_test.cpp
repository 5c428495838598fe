/*
 * Feeds hand-built Tight rectangles to TightDecoder and compares the painted pixels or the exact
 * error text. Bytes run from Wire through decode_error into the framebuffer, which the tests then
 * sample with at. A Deflater plays the server's side of a zlib stream, so its state and the
 * decoder's must advance together: a new Deflater needs either a new decoder or a reset bit in the
 * control byte. Framebuffers and decoders are reused within a test, so the order of the calls
 * matters.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>

#include "framebuffer_helpers.h"
#include "vnc/tight.h"
#include "wire.h"

using namespace vnc;
using vnc_test::at;
using vnc_test::Deflater;
using vnc_test::make;
using vnc_test::Pixel;
using vnc_test::Wire;

namespace {

// Decodes one rectangle at the origin and returns an empty string on success, so both outcomes fit
// one EXPECT_EQ. The decoder comes in by reference because its zlib streams have to live on from
// one call to the next.
std::string decode_error(TightDecoder &tight, Framebuffer &fb, const Wire &w, uint16_t width, uint16_t height,
                         Depth depth = Depth::True32) {
    MemoryStream in(w.bytes);
    auto r = tight.decode_rect(in, fb, 0, 0, width, height, depth);
    return r ? "" : r.error().display();
}

// Lengths come low seven bits first, and the high bit of the first two bytes says that another
// follows. The third byte has no such flag and gives all eight bits: 127 + (127 << 7) + (255 <<
// 14) = 4194303.
TEST(TightCompactLength, ReadsOneToThreeBytes) {
    const struct {
        std::vector<uint8_t> bytes;
        size_t value;
    } cases[] = {{{0x7F}, 127}, {{0x80, 0x01}, 128}, {{0xFF, 0x7F}, 16383}, {{0xFF, 0xFF, 0xFF}, 4194303}};
    for (const auto &c : cases) {
        MemoryStream in(c.bytes);
        EXPECT_EQ(*read_compact_length(in), c.value);
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(TightFill, PaintsOneColour) {
    TightDecoder tight;
    Framebuffer fb = make(4, 4);
    // The upper four bits of the control byte choose the method, and 8 is a fill. Its colour
    // follows without a length or compression.
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x80).raw({0x10, 0x20, 0x30}), 4, 4), "");
    EXPECT_EQ(at(fb, 3, 3), (Pixel{16, 32, 48, 255}));
    // At High16 the colour is two bytes, low byte first: 0xF800 has all five red bits set, which
    // widen to 255. The 2x2 fill must leave pixel (2,2) with the colour of the first fill.
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x80).raw({0x00, 0xF8}), 2, 2, Depth::High16), "");
    EXPECT_EQ(at(fb, 1, 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(fb, 2, 2), (Pixel{16, 32, 48, 255}));
}

TEST(TightBasic, SendsShortDataRawAndLongerDataCompressed) {
    TightDecoder tight;
    Framebuffer fb = make(12, 1);
    Wire raw11 = Wire{}.u8(0x00);
    // Eleven one-byte pixels stay under Tight's 12-byte limit, so neither a length nor zlib data
    // is sent. 0x07 sets the three low bits, which are red at Low8.
    for (int i = 0; i < 11; ++i) raw11.u8(0x07);
    EXPECT_EQ(decode_error(tight, fb, raw11, 11, 1, Depth::Low8), "");
    EXPECT_EQ(at(fb, 10, 0), (Pixel{255, 0, 0, 255}));

    Deflater deflater;
    // Twelve bytes is the smallest size that is compressed. 0x38 sets bits 3 to 5, the green ones.
    const auto z = deflater.compress(std::vector<uint8_t>(12, 0x38));
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x00).compact(z.size()).raw(z), 12, 1, Depth::Low8), "");
    EXPECT_EQ(at(fb, 11, 0), (Pixel{0, 255, 0, 255}));
}

TEST(TightBasic, KeepsEachStreamsDictionaryUntilReset) {
    TightDecoder tight;
    Framebuffer fb = make(40, 1);
    std::vector<uint8_t> data;
    // Three bytes a pixel, each different along the row; the last, at i = 39, is 195, 117, 39.
    for (int i = 0; i < 40; ++i) data.insert(data.end(), {uint8_t(i * 5), uint8_t(i * 3), uint8_t(i)});
    Deflater stream1;
    const auto first = stream1.compress(data);
    const auto second = stream1.compress(data);  // refers back into the first block
    // Bits 4 and 5 of the control byte name the zlib stream, so 0x10 is basic compression on
    // stream 1.
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x10).compact(first.size()).raw(first), 40, 1), "");
    // Wiping the row makes sure that the next pixel check sees the second block and not what the
    // first one left behind.
    ASSERT_TRUE(fb.fill_rect(0, 0, 40, 1, 0));
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x10).compact(second.size()).raw(second), 40, 1), "");
    EXPECT_EQ(at(fb, 39, 0), (Pixel{195, 117, 39, 255}));

    // A fresh server stream on stream 1 needs the reset bit; without it the new header is garbage.
    Deflater fresh;
    const auto restarted = fresh.compress(data);
    // The low four bits reset one stream each, so 0x0F restarts all four before stream 1 is used.
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x0F | 0x10).compact(restarted.size()).raw(restarted), 40, 1),
              "");
    Deflater again;
    const auto unannounced = again.compress(data);
    EXPECT_NE(decode_error(tight, fb, Wire{}.u8(0x10).compact(unannounced.size()).raw(unannounced), 40, 1)
                  .find("VNC protocol error: Tight zlib decompression failed: "),
              std::string::npos);
}

TEST(TightPalette, TwoColoursAreBitsAndOtherCountsAreIndexes) {
    TightDecoder tight;
    Framebuffer fb = make(9, 2);
    // 9 wide: two bytes a row; the seven low bits of each second byte are padding.
    const Wire two = Wire{}.u8(0x40).u8(1).u8(1).raw({1, 2, 3, 4, 5, 6}).raw({0xAA, 0xFF, 0x55, 0x7F});
    EXPECT_EQ(decode_error(tight, fb, two, 9, 2), "");
    EXPECT_EQ(at(fb, 0, 0), (Pixel{4, 5, 6, 255}));
    EXPECT_EQ(at(fb, 1, 0), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(at(fb, 8, 0), (Pixel{4, 5, 6, 255}));
    EXPECT_EQ(at(fb, 0, 1), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(at(fb, 8, 1), (Pixel{1, 2, 3, 255}));

    Framebuffer three = make(4, 1);
    // A count byte of 2 means three colours, and from three upwards each pixel is a whole index
    // byte.
    const Wire palette = Wire{}.u8(0x40).u8(1).u8(2).raw({10, 0, 0, 0, 20, 0, 0, 0, 30});
    EXPECT_EQ(decode_error(tight, three, Wire(palette).raw({2, 0, 2, 1}), 4, 1), "");
    EXPECT_EQ(at(three, 0, 0), (Pixel{0, 0, 30, 255}));
    EXPECT_EQ(at(three, 1, 0), (Pixel{10, 0, 0, 255}));
    EXPECT_EQ(at(three, 3, 0), (Pixel{0, 20, 0, 255}));
    // The first bad index is the one reported: 3 comes before 200.
    EXPECT_EQ(decode_error(tight, three, Wire(palette).raw({2, 3, 200, 1}), 4, 1),
              "VNC protocol error: Tight palette index 3 out of range (3 colours)");
}

TEST(TightGradient, PredictsFromTheNeighboursWithClamping) {
    TightDecoder tight;
    Framebuffer fb = make(8, 2);
    // Filter 2 is the gradient. Neighbours outside the rectangle count as zero, so the first pixel
    // is its own difference.
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x40).u8(2).raw({7, 8, 9}), 1, 1), "");
    EXPECT_EQ(at(fb, 0, 0), (Pixel{7, 8, 9, 255}));

    Deflater deflater;
    std::vector<uint8_t> row = {50, 60, 70};
    // Zero differences repeat the left neighbour along the top row, so the first colour runs
    // through all eight pixels.
    row.resize(8 * 3, 0);
    const auto z = deflater.compress(row);
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x40).u8(2).compact(z.size()).raw(z), 8, 1), "");
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(fb, x, 0), (Pixel{50, 60, 70, 255}));

    // Bottom-right red: left 200 + above 200 - above-left 100 = 300, clamped to 255, + 10 mod 256 = 9.
    Deflater second;  // a new server stream: reset stream 0
    // Differences of 100 give 100 at the top left, 100 + 100 = 200 to its right and 100 + 100 =
    // 200 below it.
    const auto square = second.compress({100, 0, 0, 100, 0, 0, 100, 0, 0, 10, 0, 0});
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x41).u8(2).compact(square.size()).raw(square), 2, 2), "");
    EXPECT_EQ(at(fb, 1, 0)[0], 200);
    EXPECT_EQ(at(fb, 0, 1)[0], 200);
    EXPECT_EQ(at(fb, 1, 1)[0], 9);

    // 16-bit components wrap modulo their own range: green 63 + 1 is 0.
    Framebuffer small = make(2, 1);
    // Green lies in bits 5 to 10 of a High16 pixel, and the pixel is sent low byte first.
    const uint16_t green63 = 63 << 5, green1 = 1 << 5;
    const Wire sixteen = Wire{}.u8(0x40).u8(2).raw(
        {uint8_t(green63), uint8_t(green63 >> 8), uint8_t(green1), uint8_t(green1 >> 8)});
    EXPECT_EQ(decode_error(tight, small, sixteen, 2, 1, Depth::High16), "");
    EXPECT_EQ(at(small, 0, 0), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(small, 1, 0), (Pixel{0, 0, 0, 255}));
}

// Encodes a plain image with red 200 and no green or blue. Full chroma at quality 95 keeps the
// loss small enough for the tolerance of 3 in the test below.
std::vector<uint8_t> jpeg_of(int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3, 0);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200;
    tjhandle handle = tjInitCompress();
    // A null pointer makes the library allocate the output, which is why it goes back through
    // tjFree.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0);
    std::vector<uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

TEST(TightJpeg, DecodesOnlyAnImageOfTheRectanglesSize) {
    TightDecoder tight;
    Framebuffer fb = make(16, 16);
    const auto jpeg = jpeg_of(8, 8);
    MemoryStream in(Wire{}.u8(0x90).compact(jpeg.size()).raw(jpeg).bytes);
    // Called directly because decode_error paints at the origin. The rectangle covers 4 to 11 on
    // both axes, so (11,11) is its last pixel and (12,12) the first one outside. JPEG data gives
    // full colour even though the depth is Low8.
    ASSERT_TRUE(tight.decode_rect(in, fb, 4, 4, 8, 8, Depth::Low8));
    const Pixel p = at(fb, 11, 11);
    EXPECT_NEAR(p[0], 200, 3);
    EXPECT_LE(p[1], 3);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(at(fb, 12, 12), (Pixel{0, 0, 0, 255}));

    Framebuffer untouched = make(16, 16);
    // The header claims 9x8 for an 8x8 image. The sizes are compared before anything is painted,
    // so the framebuffer stays as it was made.
    EXPECT_EQ(decode_error(tight, untouched, Wire{}.u8(0x90).compact(jpeg.size()).raw(jpeg), 9, 8),
              "VNC bounds violation: Tight JPEG dimension mismatch: expected 9x8, got 8x8");
    EXPECT_EQ(untouched.pixels(), make(16, 16).pixels());

    const std::string garbage = decode_error(tight, fb, Wire{}.u8(0x90).compact(20).repeat(0x55, 20), 8, 8);
    EXPECT_EQ(garbage.rfind("VNC protocol error: Tight JPEG decode failed: ", 0), 0u) << garbage;
}

TEST(TightErrors, NameTheFault) {
    // A 4x4 rectangle needs 48 bytes at True32, enough for a length to be read. Zero lengths fail
    // the same check as oversized ones, and the last case promises 100 bytes but holds 10.
    const struct {
        Wire bytes;
        uint16_t w, h;
        std::string error;
    } cases[] = {
        {Wire{}.u8(0xA0), 4, 4, "VNC protocol error: unsupported Tight compression type 10"},
        {Wire{}.u8(0xF0), 4, 4, "VNC protocol error: unsupported Tight compression type 15"},
        {Wire{}.u8(0x40).u8(3), 4, 4, "VNC protocol error: unsupported Tight filter 3"},
        {Wire{}.u8(0x00).compact(0), 4, 4,
         "VNC bounds violation: Tight compressed payload 0 exceeds cap 16777216"},
        {Wire{}.u8(0x90).compact(0), 4, 4, "VNC bounds violation: Tight JPEG payload 0 exceeds cap 8388608"},
        {Wire{}.u8(0x00).compact(4).raw({1, 2, 3, 4}), 4, 4,
         "VNC protocol error: Tight zlib decompression failed: incorrect header check"},
        {Wire{}.u8(0x00), 17, 1, "VNC bounds violation: rect (0,0 17x1) exceeds framebuffer (16x16)"},
        {Wire{}.u8(0x00).compact(100).repeat(0, 10), 4, 4, "I/O error: failed to fill whole buffer"},
    };
    // A new decoder for each case keeps a broken zlib stream from affecting the next one.
    for (const auto &c : cases) {
        TightDecoder tight;
        Framebuffer fb = make(16, 16);
        EXPECT_EQ(decode_error(tight, fb, c.bytes, c.w, c.h), c.error);
    }
    TightDecoder tight;
    Framebuffer fb = make(16, 16);
    Deflater deflater;
    // The zlib data is valid but unpacks to 30 bytes, where 4 x 4 x 3 = 48 are due.
    const auto z = deflater.compress(std::vector<uint8_t>(30, 1));
    EXPECT_EQ(decode_error(tight, fb, Wire{}.u8(0x00).compact(z.size()).raw(z), 4, 4),
              "VNC protocol error: Tight zlib produced 30 bytes, expected 48");
}

}  // namespace
