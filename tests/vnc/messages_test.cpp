/*
 * Feeds whole server messages to the reader and checks both the message returned and its effect on
 * the framebuffer, then checks the layout of the messages the client sends. Reader stands in for a
 * session: it reads the type byte, then passes the rest of the stream on together with the
 * framebuffer and decoders it owns. Several tests place an extra byte after a message to show that
 * reading stops at its end.
 */
#include <gtest/gtest.h>

#include "framebuffer_helpers.h"
#include "vnc/messages.h"
#include "wire.h"

using namespace vnc;
using vnc_test::Wire;

namespace {

// The framebuffer and decoders outlive a single message, as they do in a session: ZRLE and Tight
// continue their zlib streams from one rectangle to the next.
struct Reader {
    Framebuffer fb = std::move(Framebuffer::create(64, 64).value());
    ZrleDecoder zrle;
    TightDecoder tight;

    VncResult<ServerMessage> read(MemoryStream &in, Depth depth = Depth::True32) {
        auto type = in.read_u8();
        if (!type) return std::move(type).error();
        return read_server_message_of_type(*type, in, fb, zrle, tight, depth);
    }
};

// Starts an update with its type, a padding byte and the number of rectangles announced, which
// need not match what a test appends.
Wire update(unsigned count) { return Wire{}.u8(0).u8(0).u16(count); }

// A 1x1 Raw rectangle at (i, 0) with the colour i.
Wire &raw_pixel(Wire &w, unsigned i) { return w.rect(i, 0, 1, 1, 0).raw({0, 0, uint8_t(i), 0}); }

TEST(FramebufferUpdate, CapsExplicitCountsAt4096) {
    Wire ok = update(4096);
    // The column wraps at 64 because the framebuffer is only 64 pixels wide.
    for (unsigned i = 0; i < 4096; ++i) raw_pixel(ok, i % 64);
    MemoryStream in(ok.bytes);
    Reader reader;
    ASSERT_TRUE(reader.read(in));
    EXPECT_EQ(in.remaining(), 0u);

    // No rectangles follow, so the count alone must cause the refusal.
    MemoryStream over(update(4097).bytes);
    auto refused = reader.read(over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "VNC bounds violation: FramebufferUpdate rectangle count 4097 exceeds cap 4096");
}

TEST(FramebufferUpdate, ReadsUntilLastRect) {
    // 65535 means that the number is not known in advance, and so it is exempt from the cap of
    // 4096. An ordinary count such as 10 may be cut short by the marker as well.
    for (const unsigned count : {65535u, 10u}) {
        Wire w = update(count);
        raw_pixel(w, 1);
        raw_pixel(w, 2);
        w.rect(0, 0, 0, 0, encoding::LAST_RECT).u8(0xEE);
        MemoryStream in(w.bytes);
        Reader reader;
        auto message = reader.read(in);
        ASSERT_TRUE(message) << message.error().display();
        // The message keeps the announced count, not the two rectangles that were drawn.
        EXPECT_EQ(std::get<FramebufferUpdate>(*message).rect_count, count);
        EXPECT_EQ(vnc_test::at(reader.fb, 2, 0)[0], 2) << "the second pixel's red";
        EXPECT_EQ(in.remaining(), 1u);
    }
}

TEST(FramebufferUpdate, CollectsPseudoRectangles) {
    Wire w = update(5);
    w.rect(1, 1, 1, 1, encoding::CURSOR).raw({1, 2, 3, 0}).u8(0x80);
    // The second cursor replaces the first. Its four pixels take 4 + 12 bytes, and one mask byte
    // covers the row.
    w.rect(2, 0, 4, 1, encoding::CURSOR).raw({6, 5, 4, 0}).repeat(0, 12).u8(0x80);
    w.rect(0, 0, 100, 80, encoding::DESKTOP_SIZE);
    // This rectangle lies outside the original 64 x 64 pixels, so the new size has to take effect
    // before the next rectangle is read.
    w.rect(90, 70, 2, 1, encoding::RAW).raw({9, 9, 9, 0, 8, 8, 8, 0});
    w.rect(0, 0, 0, 0, encoding::DESKTOP_NAME).u32(9).text("new\x01name\n");
    MemoryStream in(w.bytes);
    Reader reader;
    auto message = reader.read(in);
    ASSERT_TRUE(message) << message.error().display();
    const auto &u = std::get<FramebufferUpdate>(*message);
    ASSERT_TRUE(u.cursor);
    EXPECT_EQ(u.cursor->hotspot_x, 2);
    EXPECT_EQ(u.cursor->pixels[RED], 4);
    EXPECT_EQ(u.desktop_size, (std::pair<uint16_t, uint16_t>{100, 80}));
    EXPECT_EQ(u.desktop_name, "newname");
    EXPECT_EQ(reader.fb.width(), 100);
    EXPECT_EQ(vnc_test::at(reader.fb, 91, 70)[0], 8);
}

TEST(ServerMessages, FencesAreAnsweredWithTheirPayloadAndTheFlagsKnown) {
    MemoryStream in(
        Wire{}.u8(248).repeat(0, 3).u32(FENCE_REQUEST | 0x107).u8(3).raw({7, 8, 9}).u8(150).bytes);
    Reader reader;
    auto fence = reader.read(in);
    ASSERT_TRUE(fence) << fence.error().display();
    EXPECT_EQ(std::get<Fence>(*fence).flags, FENCE_REQUEST | 0x107);
    // Of the flags 0x107 only 7 comes back: the request bit is cleared, as this is an answer, and
    // 0x100 is not a flag the client knows.
    EXPECT_EQ(encode_fence_answer(std::get<Fence>(*fence)),
              Wire{}.u8(248).repeat(0, 3).u32(7).u8(3).raw({7, 8, 9}).bytes);
    auto end = reader.read(in);
    ASSERT_TRUE(end) << end.error().display();
    EXPECT_TRUE(std::holds_alternative<EndOfContinuousUpdates>(*end));
    EXPECT_EQ(encode_enable_continuous_updates(1, 2, 800, 600),
              (std::vector<uint8_t>{150, 1, 0, 1, 0, 2, 3, 0x20, 2, 0x58}));
}

TEST(ServerMessages, RefuseWhatTheClientDoesNotSpeak) {
    // The oversized clipboard text is refused by its length alone, with no text sent. The last
    // case announces two rectangles but ends before the first one's pixel.
    const struct {
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {update(1).rect(0, 0, 1, 1, 5).bytes, "VNC protocol error: unsupported rectangle encoding 5"},
        {update(1).rect(0, 0, 1, 1, -1).bytes, "VNC protocol error: unsupported rectangle encoding -1"},
        {Wire{}.u8(149).bytes, "VNC protocol error: unknown server message type 149"},
        {Wire{}.u8(248).repeat(0, 3).u32(FENCE_REQUEST).u8(65).repeat(0, 65).bytes,
         "VNC bounds violation: Fence payload 65 exceeds cap 64"},
        {Wire{}.u8(3).repeat(0, 3).u32(1048577).bytes,
         "VNC bounds violation: ServerCutText length 1048577 exceeds cap 1048576"},
        {update(2).rect(0, 0, 1, 1, 0).bytes, "I/O error: failed to fill whole buffer"},
    };
    for (const auto &c : cases) {
        MemoryStream in(c.bytes);
        Reader reader;
        auto message = reader.read(in);
        ASSERT_FALSE(message) << c.error;
        EXPECT_EQ(message.error().display(), c.error);
    }
}

TEST(ServerMessages, ReadsBellClipboardAndColourMaps) {
    Reader reader;
    MemoryStream bell(Wire{}.u8(2).bytes);
    EXPECT_TRUE(std::holds_alternative<Bell>(*reader.read(bell)));

    // The text fills the cap of 1048576 bytes exactly. The carriage return is removed, while the
    // line feed and tab stay.
    MemoryStream cut(Wire{}.u8(3).repeat(0, 3).u32(1048576).text("a\r\n\tb").repeat('x', 1048576 - 5).bytes);
    auto text = reader.read(cut);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::get<ServerCutText>(*text).text, "a\n\tb" + std::string(1048576 - 5, 'x'));

    // 256 colours at 6 bytes each make 1536 bytes, which are read and dropped. The caller gets an
    // update without content, and the final byte stays for the next message.
    MemoryStream colours(Wire{}.u8(1).u8(0).u16(0).u16(256).repeat(1, 1536).u8(2).bytes);
    auto map = reader.read(colours);
    ASSERT_TRUE(map);
    const auto &empty = std::get<FramebufferUpdate>(*map);
    EXPECT_FALSE(empty.cursor || empty.desktop_name || empty.desktop_size);
    EXPECT_EQ(colours.remaining(), 1u);
}

TEST(ClientMessages, HaveTheirWireLayout) {
    EXPECT_EQ(encode_fb_update_request(true, 1, 2, 800, 600),
              (std::vector<uint8_t>{3, 1, 0, 1, 0, 2, 3, 32, 2, 88}));
    EXPECT_EQ(encode_key_event(0xFF0D, true), (std::vector<uint8_t>{4, 1, 0, 0, 0, 0, 0xFF, 0x0D}));
    // Coordinates are sent high byte first: 300 is 1 x 256 + 44.
    EXPECT_EQ(encode_pointer_event(0x09, 300, 2), (std::vector<uint8_t>{5, 9, 1, 44, 0, 2}));
    EXPECT_EQ(
        encode_set_desktop_size(1280, 800, {0x01020304, 7}),
        (std::vector<uint8_t>{251, 0, 5, 0, 3, 32, 1, 0, 1, 2, 3, 4, 0, 0, 0, 0, 5, 0, 3, 32, 0, 0, 0, 7}));
}

}  // namespace
