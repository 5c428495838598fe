/*
 * Plays the server's half of the connection setup from prepared bytes and checks the client's
 * answers byte for byte. The tests follow the order of a real session: version banner, security
 * type, the VeNCrypt exchange or the password challenge, then the session's size, name, pixel
 * format and encodings. MemoryStream hands the prepared bytes to the client and records what it
 * writes. A test can therefore check both the reply and, through remaining, that no byte was left
 * unread.
 */
#include <gtest/gtest.h>

#include <string>

#include "vnc/des.h"
#include "vnc/handshake.h"
#include "vnc/vencrypt.h"
#include "wire.h"

using namespace vnc;
using vnc_test::Wire;

namespace {

std::vector<uint8_t> bytes_of(const std::string &s) { return {s.begin(), s.end()}; }

TEST(VersionBanner, AnswersTheVersionTheClientSpeaksOrRefuses) {
    // A newer 3.x minor such as 889 is answered with 3.8, and 5 falls back to 3.3. The prefix, the
    // dot and the final newline must match exactly, and the number fields take digits only, so
    // neither 0x3 nor -08 passes.
    struct Case {
        std::string banner;
        std::string answer;  // empty when refused
        std::string error;
    } cases[] = {
        {"RFB 003.008\n", "RFB 003.008\n", ""},
        {"RFB 003.889\n", "RFB 003.008\n", ""},
        {"RFB 003.007\n", "RFB 003.007\n", ""},
        {"RFB 003.005\n", "RFB 003.003\n", ""},
        {"RFB 003.003\n", "RFB 003.003\n", ""},
        {"RFB 004.000\n", "", "VNC protocol error: unsupported RFB major version 4"},
        {"RFB 003,008\n", "", "VNC protocol error: invalid RFB version banner"},
        {"RFC 003.008\n", "", "VNC protocol error: invalid RFB version banner"},
        {"RFB 003.008 ", "", "VNC protocol error: invalid RFB version banner"},
        {"RFB 0x3.008\n", "", "VNC protocol error: invalid RFB major version"},
        {"RFB 003.-08\n", "", "VNC protocol error: invalid RFB minor version"},
    };
    for (const auto &c : cases) {
        MemoryStream stream(bytes_of(c.banner));
        auto version = negotiate_version(stream);
        // After a refusal nothing may have been written, so the server gets no version it could
        // continue with.
        if (c.answer.empty()) {
            ASSERT_FALSE(version) << c.banner;
            EXPECT_EQ(version.error().display(), c.error) << c.banner;
            EXPECT_TRUE(stream.written().empty());
        } else {
            ASSERT_TRUE(version) << c.banner << version.error().display();
            EXPECT_EQ(std::string(stream.written().begin(), stream.written().end()), c.answer);
        }
    }
}

TEST(SecurityChoice, FollowsTheModeAndThePassword) {
    // With standard set, a password selects type 2 over type 1, and its absence selects type 1 if
    // that is offered. Without standard only type 19 will do, even when the server also offers 1
    // and 2, so the client does not fall back to an unencrypted session.
    struct Case {
        std::vector<uint32_t> offered;
        bool standard, password;
        uint32_t chosen;  // 0 when refused
        std::string error;
    } cases[] = {
        {{1, 2}, true, true, 2, ""},
        {{1, 2}, true, false, 1, ""},
        {{2}, true, false, 2, ""},
        {{19}, true, true, 0, "VNC authentication failed: server offered unsupported security types: [19]"},
        {{16, 19, 30},
         true,
         true,
         0,
         "VNC authentication failed: server offered unsupported security types: [16, 19, 30]"},
        {{1, 2, 19}, false, true, 19, ""},
        {{1, 2, 16},
         false,
         true,
         0,
         "VNC security refusal: server does not offer VeNCrypt TLS (SecurityType 19) and TLS mode is "
         "required"},
    };
    for (const auto &c : cases) {
        auto chosen = choose_security_type(c.offered, c.standard, c.password);
        if (c.chosen) {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(*chosen, c.chosen);
        } else {
            ASSERT_FALSE(chosen);
            EXPECT_EQ(chosen.error().display(), c.error);
        }
    }
}

TEST(VencryptSubtypeChoice, PrefersTheCredentialsGiven) {
    // The result is the subtype's distance from 260: 0 is no further login, 1 is a VNC password
    // and 2 is a user name with a password. With both credentials 262 wins, and with a password
    // alone 261 does, though 262 is taken if it is the only one. With neither credential, 262
    // alone is refused.
    struct Case {
        std::vector<uint32_t> offered;
        bool user, password;
        int chosen;  // -1 when refused
    } cases[] = {
        {{261, 262}, true, true, 2},   {{261, 262}, false, true, 1}, {{262}, false, true, 2},
        {{261, 262}, false, false, 1}, {{260}, false, false, 0},     {{262}, false, false, -1},
        {{260, 261}, true, false, 1},
    };
    for (const auto &c : cases) {
        auto chosen = choose_vencrypt_subtype(c.offered, c.user, c.password);
        if (c.chosen < 0) {
            EXPECT_FALSE(chosen);
        } else {
            ASSERT_TRUE(chosen);
            EXPECT_EQ(int(*chosen), c.chosen);
        }
    }
    // Credentials do not help here, as none of the subtypes offered uses an X.509 certificate.
    auto refused = choose_vencrypt_subtype({256, 257, 258, 259}, true, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "VNC security refusal: server did not offer any X.509 VeNCrypt subtype (offered [256, 257, "
              "258, 259])");
}

TEST(Des, MatchesTheStandardVector) {
    // This checks the cipher alone, with the key bytes as they stand. The reversal of bits that
    // VNC applies to a password is left to the next test.
    const std::array<uint8_t, 8> key = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
    EXPECT_EQ(des_block(0x0123456789ABCDEFull, des_key_schedule(key)), 0x85E813540F0AB405ull);
}

TEST(VncAuth, ReversesTheBitsOfEachKeyByteAndUsesOnlyEightBytes) {
    // Reversing the bits of these password bytes gives the key 13 34 57 79 9B BC DF F1.
    const std::string password = {char(0xC8), char(0x2C), char(0xEA), char(0x9E),
                                  char(0xD9), char(0x3D), char(0xFB), char(0x8F)};
    // Both halves of the challenge are the same block. Each half is encrypted separately with the
    // same key, so the expected answer repeats its eight bytes too. For the key, 0xC8 is 11001000
    // in binary and reads 00010011, or 0x13, from the other end.
    const std::array<uint8_t, 16> challenge = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                               0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const std::array<uint8_t, 16> expected = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05,
                                              0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
    EXPECT_EQ(vnc_auth_response(password, challenge), expected);
    EXPECT_EQ(vnc_auth_response(password + "ignored", challenge), expected);
    EXPECT_EQ(vnc_auth_response("", challenge), vnc_auth_response(std::string(8, '\0'), challenge));
    // A short password is filled up with zero bytes to eight. The explicit length of 8 is needed
    // because a string built from the literal alone would stop at the first zero byte.
    EXPECT_EQ(vnc_auth_response("abc", challenge),
              vnc_auth_response(std::string("abc\0\0\0\0\0", 8), challenge));
}

// Allows the plain security types 1 and 2. Tests that need the TLS path set standard back to
// false.
VncConfig standard_config() {
    VncConfig config;
    config.host = "test";
    config.standard = true;
    return config;
}

TEST(NegotiateSecurity, ReadsTheSecurityResultOnlyWhereTheVersionHasOne) {
    {
        // The server offers one type, type 1, and sends nothing more. Version 3.7 has no result
        // after type 1, so an attempt to read one would run out of bytes and fail.
        MemoryStream s37(Wire{}.u8(1).u8(1).bytes);
        ASSERT_TRUE(negotiate_security(s37, RfbVersion::V3_7, standard_config(), ""));
        EXPECT_EQ(s37.written(), std::vector<uint8_t>{1});
        EXPECT_EQ(s37.remaining(), 0u);
    }
    {
        // Version 3.8 sends a result even after type 1, and its four zero bytes must be consumed
        // or they would be taken for the start of the next message.
        MemoryStream s38(Wire{}.u8(1).u8(1).u32(0).bytes);
        ASSERT_TRUE(negotiate_security(s38, RfbVersion::V3_8, standard_config(), ""));
        EXPECT_EQ(s38.remaining(), 0u);
    }
    {
        // A 3.3 server picks VNC authentication even without a password: the all-zero key answers.
        MemoryStream s33(Wire{}.u32(2).repeat(7, 16).u32(0).bytes);
        ASSERT_TRUE(negotiate_security(s33, RfbVersion::V3_3, standard_config(), ""));
        std::array<uint8_t, 16> challenge;
        challenge.fill(7);
        const auto response = vnc_auth_response("", challenge);
        // In version 3.3 the server dictates the type as a 32-bit number. The client therefore
        // sends no choice, and the 16 bytes of the response are all it writes.
        EXPECT_EQ(s33.written(), std::vector<uint8_t>(response.begin(), response.end()));
    }
}

TEST(NegotiateSecurity, ReportsServerFailures) {
    // A count of zero types, or type 0 in version 3.3, is followed by a reason with its length.
    // After a failed password check only version 3.8 sends a reason, so 3.7 reports the bare
    // status code. A reason of 5000 bytes there is over the cap, and the status code is reported
    // instead. When no types were offered, an oversized reason is itself the error.
    struct Case {
        RfbVersion version;
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {RfbVersion::V3_8, Wire{}.u8(0).u32(6).text("go off").bytes, "VNC authentication failed: go off"},
        {RfbVersion::V3_3, Wire{}.u32(0).u32(3).text("no!").bytes, "VNC authentication failed: no!"},
        {RfbVersion::V3_3, Wire{}.u32(300).bytes, "VNC protocol error: invalid 3.3 security type 300"},
        {RfbVersion::V3_8, Wire{}.u8(2).u8(1).u8(2).repeat(0, 16).u32(1).u32(4).text("nope").bytes,
         "VNC authentication failed: nope"},
        // Escapes and bidirectional overrides of a reason never reach the screen; its line breaks
        // part its words on the one line it is shown on.
        {RfbVersion::V3_8, Wire{}.u8(0).u32(14).text("\x1b[2Jbad\r\n\xE2\x80\xAEpw").bytes,
         "VNC authentication failed: bad pw"},
        {RfbVersion::V3_8, Wire{}.u8(2).u8(1).u8(2).repeat(0, 16).u32(1).u32(5000).bytes,
         "VNC authentication failed: status code 1"},
        {RfbVersion::V3_7, Wire{}.u8(2).u8(1).u8(2).repeat(0, 16).u32(3).bytes,
         "VNC authentication failed: status code 3"},
        {RfbVersion::V3_8, Wire{}.u8(1).u8(2).repeat(0, 8).bytes, "I/O error: failed to fill whole buffer"},
        {RfbVersion::V3_8, Wire{}.u8(0).u32(4097).bytes,
         "VNC bounds violation: wire string length 4097 exceeds cap 4096"},
    };
    for (const auto &c : cases) {
        MemoryStream stream(c.bytes);
        // All cases get a password, so those that offer types 1 and 2 go on to the challenge,
        // whose 16 bytes are zeros here.
        auto outcome = negotiate_security(stream, c.version, standard_config(), "secret");
        ASSERT_FALSE(outcome) << c.error;
        EXPECT_EQ(outcome.error().display(), c.error);
    }
}

TEST(NegotiateSecurity, RunsTheVencryptExchangeInTlsMode) {
    VncConfig config = standard_config();
    config.standard = false;
    // The server offers types 2 and 19, names version 0.2 and accepts it with 0, lists subtypes
    // 260 and 261, and accepts the choice with 1. The two acknowledgements have opposite senses: 0
    // means yes after the version, 1 means yes after the subtype.
    MemoryStream stream(Wire{}.u8(2).u8(2).u8(19).u8(0).u8(2).u8(0).u8(2).u32(260).u32(261).u8(1).bytes);
    auto outcome = negotiate_security(stream, RfbVersion::V3_8, config, "pw");
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_TRUE(outcome->vencrypt);
    EXPECT_EQ(outcome->subtype, VencryptAuth::X509Vnc);
    // The exchange ends with the chosen subtype. No password response has been written yet; the
    // outcome tells the caller which login is to follow.
    EXPECT_EQ(stream.written(), (Wire{}.u8(19).u8(0).u8(2).u32(261).bytes));

    // Each row stops the exchange one step later than the row before: at the version, its
    // acknowledgement, the number of subtypes and the answer to the choice.
    const struct {
        std::vector<uint8_t> bytes;
        std::string error;
    } failures[] = {
        {Wire{}.u8(1).u8(19).u8(0).u8(1).bytes, "VNC protocol error: unsupported VeNCrypt version 0.1"},
        {Wire{}.u8(1).u8(19).u8(0).u8(2).u8(1).bytes,
         "VNC authentication failed: server rejected VeNCrypt 0.2"},
        {Wire{}.u8(1).u8(19).u8(0).u8(2).u8(0).u8(0).bytes,
         "VNC authentication failed: server offered zero VeNCrypt subtypes"},
        {Wire{}.u8(1).u8(19).u8(0).u8(2).u8(0).u8(1).u32(260).u8(0).bytes,
         "VNC authentication failed: server rejected selected VeNCrypt subtype"},
    };
    for (const auto &f : failures) {
        MemoryStream s(f.bytes);
        auto failed = negotiate_security(s, RfbVersion::V3_8, config, "");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().display(), f.error);
    }
}

TEST(VencryptPlain, RefusesLongCredentialsBeforeSendingAnything) {
    // A successful result is already waiting in the stream, so the failure can only come from the
    // length check. The user name is 257 bytes long, one over the limit.
    MemoryStream stream(Wire{}.u32(0).bytes);
    auto result =
        finish_vencrypt_auth(stream, RfbVersion::V3_8, VencryptAuth::X509Plain, std::string(257, 'u'), "pw");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "VNC protocol error: VeNCrypt Plain credentials exceed 256 bytes");
    EXPECT_TRUE(stream.written().empty());

    MemoryStream ok(Wire{}.u32(0).bytes);
    ASSERT_TRUE(
        finish_vencrypt_auth(ok, RfbVersion::V3_8, VencryptAuth::X509Plain, "me", std::string(256, 'p')));
    // Both lengths come first, then the user name and the password with no separator. A password
    // of exactly 256 bytes is still accepted.
    EXPECT_EQ(ok.written(), Wire{}.u32(2).u32(256).text("me").repeat('p', 256).bytes);
}

// Builds the server's opening message: size, 16 bytes of pixel format and the name preceded by its
// length in bytes. The format can be all zeros because the client sets one of its own.
Wire server_init(unsigned width, unsigned height, const std::string &name) {
    return Wire{}.u16(width).u16(height).repeat(0, 16).u32(uint32_t(name.size())).text(name);
}

TEST(InitializeSession, SendsClientInitPixelFormatAndEncodings) {
    VncConfig config = standard_config();
    config.shared = false;
    config.depth = Depth::High16;
    // The name mixes text with bytes that must not reach the window title as they are. The tab,
    // the control byte 0x01 and the bidirectional override are dropped, the accented letter stays,
    // and the stray 0xFF, which is not valid UTF-8, becomes the replacement character U+FFFD.
    MemoryStream stream(server_init(800, 600, "desk\ttop \x01\xC3\xA9\xE2\x80\xAE\xFF").bytes);
    auto init = initialize_session(stream, config);
    ASSERT_TRUE(init) << init.error().display();
    EXPECT_EQ(init->desktop_name, "desktop \xC3\xA9\xEF\xBF\xBD");
    EXPECT_EQ(init->framebuffer.width(), 800);
    EXPECT_EQ(init->height, 600);
    // Three messages follow one another without gaps: one byte of ClientInit, 20 bytes of pixel
    // format and 60 bytes of encodings. The last are a header of 4 bytes and 14 encodings of 4
    // bytes each. Negative encoding numbers travel as 32-bit two's complement, so -239 is sent as
    // 0xFFFFFF11.
    const auto expected = Wire{}
                              .u8(0)  // ClientInit: not shared
                              .raw({0, 0, 0, 0, 16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0})
                              .raw({2, 0, 0, 14})
                              .u32(7)
                              .u32(16)
                              .u32(1)
                              .u32(0)
                              .u32(uint32_t(-239))
                              .u32(uint32_t(-308))
                              .u32(uint32_t(-223))
                              .u32(uint32_t(-307))
                              .u32(uint32_t(-224))
                              .u32(uint32_t(-313))
                              .u32(uint32_t(-312))
                              .u32(uint32_t(-258))
                              .u32(uint32_t(-25))
                              .u32(uint32_t(-254))
                              .bytes;
    EXPECT_EQ(stream.written(), expected);
    EXPECT_EQ(encode_set_encodings().size(), 60u);
    // The three maxima and three shifts place the channels within a pixel. Red at shift 16 and
    // blue at 0, in little-endian order, put blue first in memory; the 8-bit format instead has
    // red in the lowest bits. The pixel decoders rely on these layouts, so the two must change
    // together.
    EXPECT_EQ(encode_set_pixel_format(Depth::True32),
              (std::vector<uint8_t>{0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0}));
    EXPECT_EQ(encode_set_pixel_format(Depth::Low8),
              (std::vector<uint8_t>{0, 0, 0, 0, 8, 8, 0, 1, 0, 7, 0, 7, 0, 3, 0, 3, 6, 0, 0, 0}));
}

TEST(InitializeSession, BoundsTheNameAndTheSize) {
    // Two limits apply: up to 4096 bytes are read from the wire, but only 256 characters of this
    // name are kept.
    const std::string name_4096(4096, 'n');
    MemoryStream accepted(server_init(10, 10, name_4096).bytes);
    auto init = initialize_session(accepted, standard_config());
    ASSERT_TRUE(init);
    EXPECT_EQ(init->desktop_name, std::string(256, 'n'));

    // No name follows the length, so the refusal must come before any attempt to read it;
    // otherwise the error would be about missing bytes.
    MemoryStream too_long(Wire{}.u16(10).u16(10).repeat(0, 16).u32(4097).bytes);
    auto refused = initialize_session(too_long, standard_config());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "VNC bounds violation: wire string length 4097 exceeds cap 4096");

    MemoryStream zero(server_init(0, 600, "x").bytes);
    auto bad_size = initialize_session(zero, standard_config());
    ASSERT_FALSE(bad_size);
    EXPECT_EQ(bad_size.error().display(),
              "VNC bounds violation: invalid framebuffer dimensions 0x600 (allowed 1..=8192)");
}

}  // namespace
