/*
 * Plays fixed byte scripts to the client's handshake and message reader on the test's own thread,
 * with no session worker between, and checks the decoded pixels, the errors and the bytes sent.
 * `open` takes a connection through the handshake; `next_message` then decodes one message at a
 * time into the framebuffer that the session holds. The reads have to follow the script's order,
 * since each one starts where the last stopped.
 */
#include <gtest/gtest.h>

#include "framebuffer_helpers.h"
#include "scripted_server.h"
#include "vnc/messages.h"
#include "vnc/session_setup.h"
#include "wire.h"

using namespace vnc;
using namespace std::chrono_literals;
using vnc_test::Deflater;
using vnc_test::greeting;
using vnc_test::ScriptedServer;
using vnc_test::Wire;

namespace {

VncResult<EstablishedSession> open(uint16_t port, const std::string &host = "127.0.0.1") {
    VncConfig config;
    config.host = host;
    config.port = port;
    config.standard = true;
    auto tcp = connect_tcp(config.host, config.port);
    if (!tcp) return std::move(tcp).error();
    std::string password;
    return run_handshake(std::move(*tcp), config, password, {});
}

// An error while waiting is passed on as it is. Two seconds of silence give an empty value, which
// becomes an error too, so that a test fails instead of hanging. The decoders come from the caller
// because the zlib state of ZRLE carries over from one rectangle to the next.
VncResult<ServerMessage> next_message(EstablishedSession &session, ZrleDecoder &zrle, TightDecoder &tight) {
    auto type = session.transport->poll_byte(2000ms);
    if (!type) return std::move(type).error();
    if (!*type) return VncError::io("no message");
    return read_server_message_of_type(**type, *session.transport, session.init.framebuffer, zrle, tight,
                                       Depth::True32);
}

TEST(ScriptedSession, Rfb37WithZrleColourMapAndBell) {
    Deflater deflater;
    // Subencoding 1 is a tile of a single colour, given here in three bytes. The 16 x 8 rectangle
    // fits in one 64 x 64 tile, so this is all its data.
    const auto tiles = deflater.compress(Wire{}.u8(1).raw({0x33, 0x22, 0x11}).bytes);
    const Wire script = Wire{}
                            .text("RFB 003.007\n")
                            .u8(1)
                            .u8(1)  // None, and no SecurityResult in 3.7
                            .u16(32)
                            .u16(16)
                            .repeat(0, 16)
                            .u32(4)
                            .text("fake")
                            .u8(0)
                            .u8(0)
                            .u16(LAST_RECT_COUNT)
                            .rect(8, 4, 16, 8, encoding::ZRLE)
                            .u32(uint32_t(tiles.size()))
                            .raw(tiles)
                            .rect(0, 0, 0, 0, encoding::LAST_RECT)
                            .u8(1)
                            .u8(0)
                            .u16(0)
                            .u16(2)
                            .repeat(0, 12)
                            .u8(2);
    ScriptedServer server(script.bytes);
    auto session = open(server.port(), "localhost");
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_EQ(session->version, RfbVersion::V3_7);
    EXPECT_EQ(session->init.desktop_name, "fake");
    ZrleDecoder zrle;
    TightDecoder tight;
    auto update = next_message(*session, zrle, tight);
    ASSERT_TRUE(update) << update.error().display();
    const Framebuffer &fb = session->init.framebuffer;
    // The rectangle covers x 8 to 23 and y 4 to 11: its first and last pixels are coloured, and
    // row 12 just below is untouched.
    EXPECT_EQ(vnc_test::at(fb, 8, 4)[0], 0x11);
    EXPECT_EQ(vnc_test::at(fb, 23, 11)[2], 0x33);
    EXPECT_EQ(vnc_test::at(fb, 8, 12)[0], 0);
    // A colour map comes back as an update too, though it has no rectangles.
    auto colours = next_message(*session, zrle, tight);
    ASSERT_TRUE(colours);
    EXPECT_TRUE(std::holds_alternative<FramebufferUpdate>(*colours));
    auto bell = next_message(*session, zrle, tight);
    ASSERT_TRUE(bell);
    EXPECT_TRUE(std::holds_alternative<Bell>(*bell));
    // Silence is a success without a byte, not an error.
    auto silent = session->transport->poll_byte(20ms);
    ASSERT_TRUE(silent);
    EXPECT_FALSE(*silent);
    session->transport.reset();
    // The version answer, the chosen type, ClientInit, SetPixelFormat and SetEncodings.
    const auto sent = server.received();
    // SetEncodings takes 4 bytes and 4 more for each encoding, so 60 means fourteen encodings; a
    // longer or shorter list changes this sum.
    ASSERT_EQ(sent.size(), 12u + 1 + 1 + 20 + 60);
    EXPECT_EQ(std::string(sent.begin(), sent.begin() + 12), "RFB 003.007\n");
    EXPECT_EQ(sent[12], 1);
}

// An 8 x 8 desktop and the first 100 bytes of a raw update of all of it.
Wire greeting_and_half_an_update() {
    // All 64 pixels take 256 bytes, so 100 bytes break off inside the fourth row.
    return greeting(8, 8).u8(0).u8(0).u16(1).rect(0, 0, 8, 8, encoding::RAW).repeat(7, 100);
}

TEST(ScriptedSession, PeerThatHangsUpMidMessageIsReportedAsClosed) {
    const Wire script = greeting_and_half_an_update();
    ScriptedServer server(script.bytes, true);
    auto session = open(server.port());
    ASSERT_TRUE(session) << session.error().display();
    ZrleDecoder zrle;
    TightDecoder tight;
    auto update = next_message(*session, zrle, tight);
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().display(), "I/O error: the server closed the connection");
}

TEST(ScriptedSession, PeerThatStallsMidMessageTimesOut) {
    const Wire script = greeting_and_half_an_update();
    ScriptedServer server(script.bytes);
    auto session = open(server.port());
    ASSERT_TRUE(session) << session.error().display();
    ZrleDecoder zrle;
    TightDecoder tight;
    // The type byte is read with its own limit, so the shorter time-out set next applies to the
    // rest of the message alone.
    auto type = session->transport->poll_byte(2000ms);
    ASSERT_TRUE(type && *type);
    session->transport->set_io_timeout(300ms);
    const auto start = std::chrono::steady_clock::now();
    auto update = read_server_message_of_type(**type, *session->transport, session->init.framebuffer, zrle,
                                              tight, Depth::True32);
    ASSERT_FALSE(update);
    EXPECT_EQ(update.error().display(), "I/O error: timed out waiting for the server");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
