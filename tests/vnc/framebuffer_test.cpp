/*
 * Exercises the framebuffer with no connection behind it: which sizes it takes, how it checks
 * rectangles, what drawing and resizing leave in its bytes, and which area it reports as changed.
 * The tests write through blit_rgb32 and fill_rect, then read the pixels back at four bytes each,
 * row after row. The last test covers the shared buffer that a holder may keep while the
 * framebuffer moves on to another size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "framebuffer_helpers.h"
#include "vnc/framebuffer.h"

using namespace vnc;
using vnc_test::make;

namespace {

TEST(Framebuffer, AcceptsSidesFromOneTo8192) {
    EXPECT_TRUE(Framebuffer::create(8192, 8192));
    // Each row pairs one side within range with one outside it, so a single bad side is enough for
    // a refusal.
    const struct { uint16_t w, h; } refused[] = {{0, 600}, {800, 8193}, {65535, 1}};
    for (const auto &r : refused) {
        auto fb = Framebuffer::create(r.w, r.h);
        ASSERT_FALSE(fb);
        EXPECT_EQ(fb.error().display(), "VNC bounds violation: invalid framebuffer dimensions " +
                                            std::to_string(r.w) + "x" + std::to_string(r.h) +
                                            " (allowed 1..=8192)");
    }
    // A new framebuffer is opaque black: every fourth byte, the alpha, is 255 and the rest are 0.
    const Framebuffer fb = make(3, 2);
    for (size_t i = 0; i < fb.pixels().size(); ++i) EXPECT_EQ(fb.pixels()[i], i % 4 == 3 ? 255 : 0);
}

TEST(Framebuffer, ValidatesRectanglesInOrder) {
    const Framebuffer fb = make(800, 600);
    // The first row also lies outside the 800 pixels, yet must report the overflow: 65535 + 1 no
    // longer fits 16 bits, and that check comes before the bounds check. The far edge may be
    // touched but not passed, so 790 + 10 = 800 is accepted and 790 + 11 = 801 is not. An empty
    // rectangle at the far corner is valid.
    const struct {
        uint16_t x, y, w, h;
        std::string error;
    } cases[] = {
        {65535, 0, 1, 1, "rect x overflow: x=65535, w=1"},
        {0, 65535, 1, 2, "rect y overflow: y=65535, h=2"},
        {790, 0, 11, 1, "rect (790,0 11x1) exceeds framebuffer (800x600)"},
        {0, 599, 1, 2, "rect (0,599 1x2) exceeds framebuffer (800x600)"},
        {790, 0, 10, 1, ""},
        {800, 600, 0, 0, ""},
        {0, 0, 800, 600, ""},
    };
    for (const auto &c : cases) {
        auto r = fb.validate_rect(c.x, c.y, c.w, c.h);
        // An empty error text marks a rectangle that must be accepted.
        if (c.error.empty())
            EXPECT_TRUE(r) << c.x << "," << c.y;
        else
            EXPECT_EQ(r ? "" : r.error().detail, c.error);
    }
}

TEST(Framebuffer, BlitForcesAlphaAndChecksTheLength) {
    Framebuffer fb = make(10, 10);
    // 10 x 10 pixels need 400 bytes, so this is one pixel short. The first byte is still 0
    // afterwards, not 9, because the length is checked before anything is copied.
    std::vector<uint8_t> short_data(396, 9);
    auto refused = fb.blit_rgb32(0, 0, 10, 10, short_data);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "blit_rgba buffer length 396 != expected 400");
    EXPECT_EQ(fb.pixels()[0], 0);

    // The fourth bytes sent are 0 and 7, and both must be stored as 255.
    ASSERT_TRUE(fb.blit_rgb32(1, 2, 2, 1, std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 7}));
    const uint8_t *p = fb.pixels().data() + (2 * 10 + 1) * 4;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));

    // The window's word 0xffRRGGBB: blue first in memory.
    ASSERT_TRUE(fb.fill_rect(9, 9, 1, 1, colour_word(10, 20, 30)));
    const uint8_t *last = fb.pixels().data() + 99 * 4;
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{30, 20, 10, 255}));
    EXPECT_FALSE(fb.fill_rect(9, 9, 2, 1, 0));
}

TEST(Framebuffer, ResizeKeepsTheTopLeftOverlap) {
    // Each pixel's colour holds its own coordinates, so a pixel that lands in the wrong place
    // after a resize shows up. The sides stay below 256 so that they fit a colour byte.
    const auto pattern = [](Framebuffer &fb) {
        for (uint16_t y = 0; y < fb.height(); ++y)
            for (uint16_t x = 0; x < fb.width(); ++x)
                ASSERT_TRUE(fb.fill_rect(x, y, 1, 1, colour_word(uint8_t(x), uint8_t(y), 7)));
    };
    const auto pixel = [](const Framebuffer &fb, int x, int y) {
        return packed(fb.pixels().data() + (size_t(y) * fb.width() + x) * 4);
    };
    Framebuffer grow = make(80, 60);
    pattern(grow);
    // The row length grows from 320 to 408 bytes, so old rows must be moved one by one. Pixel
    // (79,59) is the old far corner, and what lies beyond it must be opaque black.
    ASSERT_TRUE(grow.resize(102, 76));
    EXPECT_EQ(grow.pixels().size(), 102u * 76 * 4);
    EXPECT_EQ(pixel(grow, 79, 59), colour_word(79, 59, 7));
    EXPECT_EQ(pixel(grow, 80, 10), colour_word(0, 0, 0));
    EXPECT_EQ(pixel(grow, 10, 75), colour_word(0, 0, 0));

    Framebuffer shrink = make(80, 60);
    pattern(shrink);
    ASSERT_TRUE(shrink.resize(64, 48));
    EXPECT_EQ(pixel(shrink, 63, 47), colour_word(63, 47, 7));

    // Neither a resize to the same size nor a refused one may touch the pixels.
    const std::vector<uint8_t> before = shrink.pixels();
    ASSERT_TRUE(shrink.resize(64, 48));
    EXPECT_EQ(shrink.pixels(), before);
    EXPECT_FALSE(shrink.resize(0, 48));
    EXPECT_EQ(shrink.pixels(), before);
}

TEST(Framebuffer, TracksTheAreaWrittenSinceItWasLastTaken) {
    Framebuffer fb = make(10, 10);
    EXPECT_EQ(fb.take_changed(), (PixelArea{0, 0, 10, 10})) << "a new framebuffer is all to be shown";
    EXPECT_TRUE(fb.take_changed().empty());

    // The two writes and the area opened at (5,0) span x from 1 to 9 and y from 0 to 9, giving 8 x
    // 9 at (1,0). The refused and empty calls lie at corners that would widen this if they
    // counted.
    ASSERT_TRUE(fb.blit_rgb32(1, 2, 2, 1, std::vector<uint8_t>(8, 1)));
    ASSERT_TRUE(fb.fill_rect(8, 6, 1, 3, colour_word(1, 2, 3)));
    EXPECT_FALSE(fb.fill_rect(9, 9, 2, 1, 0));
    EXPECT_FALSE(fb.blit_rgb32(0, 0, 2, 2, std::vector<uint8_t>(3)));
    ASSERT_TRUE(fb.fill_rect(0, 0, 0, 5, 0)) << "an empty rectangle changes nothing";
    { const auto writing = fb.write({5, 0, 1, 1}); }
    EXPECT_EQ(fb.take_changed(), (PixelArea{1, 0, 8, 9}))
        << "what was written, refusals and empty ones aside";

    ASSERT_TRUE(fb.resize(10, 10));
    EXPECT_TRUE(fb.take_changed().empty()) << "the same size changes nothing";
    ASSERT_TRUE(fb.resize(6, 12));
    EXPECT_EQ(fb.take_changed(), (PixelArea{0, 0, 6, 12}));
}

TEST(Framebuffer, UnitesAreas) {
    // In the first row x runs from 1 to 12 and y from 0 to 6, hence 11 x 6. An area without width
    // or height adds nothing, wherever it lies.
    const struct {
        PixelArea a, b, united;
    } cases[] = {
        {{1, 2, 3, 4}, {10, 0, 2, 1}, {1, 0, 11, 6}},
        {{1, 2, 3, 4}, {2, 3, 1, 1}, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {50, 50, 0, 9}, {1, 2, 3, 4}},
        {{50, 50, 9, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{8000, 8000, 192, 192}, {0, 0, 1, 1}, {0, 0, 8192, 8192}},
    };
    // The union must not depend on which area is asked.
    for (const auto &c : cases) {
        EXPECT_EQ(c.a.united(c.b), c.united);
        EXPECT_EQ(c.b.united(c.a), c.united);
    }
}

// The view holds on to the pixels it shows: a resize must leave those as they were and write
// only new ones, and a copy of the framebuffer must never write into the original's.
TEST(Framebuffer, HeldPixelsStayAsTheyWereThroughAResizeAndACopy) {
    Framebuffer fb = make(4, 3);
    ASSERT_TRUE(fb.fill_rect(0, 0, 4, 3, colour_word(0x11, 0x22, 0x33)));
    const auto held = fb.shared_pixels();
    EXPECT_EQ(held->data(), fb.pixels().data()) << "the pixels the framebuffer writes";
    // This copies the bytes themselves, while held only shares the buffer, so a later write into
    // that buffer would make the two differ.
    const std::vector<uint8_t> before = *held;

    Framebuffer copy = fb;
    ASSERT_TRUE(copy.fill_rect(0, 0, 4, 3, colour_word(0x44, 0x55, 0x66)));
    EXPECT_EQ(*held, before) << "a copy writes pixels of its own";

    ASSERT_TRUE(fb.resize(6, 3));
    // Drawing after the resize matters: if the framebuffer still wrote into the held buffer, the
    // new colour would appear there.
    ASSERT_TRUE(fb.fill_rect(0, 0, 6, 3, colour_word(0x77, 0x88, 0x99)));
    EXPECT_NE(fb.shared_pixels(), held);
    EXPECT_EQ(*held, before) << "pixels handed out before the resize are never written again";
}

}  // namespace
