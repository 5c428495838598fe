/*
 * Takes a new connection from the server's version banner to a session ready for its first update
 * request. The calls go negotiate_version, negotiate_security, initialize_session, because each
 * one reads the bytes that follow those of the one before. The version found first decides how the
 * security offer is read and whether a SecurityResult follows. When VeNCrypt is chosen,
 * negotiate_security returns once the subtype is agreed, and TLS with the authentication inside it
 * still has to run before initialize_session. Failures come back as VncError values and leave the
 * stream partway through a message.
 */
#include "vnc/handshake.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>

#include "common/peer_text.h"

#include "vnc/des.h"
#include "vnc/encodings.h"
#include "vnc/vencrypt.h"

namespace vnc {
namespace {

std::string list_text(const std::vector<uint32_t> &values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

bool contains(const std::vector<uint32_t> &values, uint32_t v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// Checks every character before converting, since from_chars stops without an error at the first
// character that is not a digit and would take "38 " as 38. Leading zeros are fine: "008" gives 8.
// Three digits reach at most 999, which fits the output.
bool parse_three_digits(std::span<const uint8_t> digits, uint16_t &out) {
    const char *first = reinterpret_cast<const char *>(digits.data());
    if (!std::all_of(digits.begin(), digits.end(), [](uint8_t c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::from_chars(first, first + digits.size(), out).ec == std::errc();
}

VncError wire_string_too_long(uint32_t length) {
    return VncError::bounds("wire string length " + std::to_string(length) + " exceeds cap " +
                            std::to_string(MAX_WIRE_STRING));
}

void put_u16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

}  // namespace

VncResult<RfbVersion> parse_version_banner(std::span<const uint8_t> banner) {
    static constexpr uint8_t PREFIX[] = {'R', 'F', 'B', ' '};
    // The size test comes first, so the indexes and subspans below stay inside the banner.
    if (banner.size() != 12 || !std::equal(std::begin(PREFIX), std::end(PREFIX), banner.begin()) ||
        banner[7] != '.' || banner[11] != '\n')
        return VncError::protocol("invalid RFB version banner");
    uint16_t major = 0, minor = 0;
    if (!parse_three_digits(banner.subspan(4, 3), major))
        return VncError::protocol("invalid RFB major version");
    if (!parse_three_digits(banner.subspan(8, 3), minor))
        return VncError::protocol("invalid RFB minor version");
    if (major != 3) return VncError::protocol("unsupported RFB major version " + std::to_string(major));
    // An unlisted minor falls to the nearest lower version spoken here: 889 is treated as 3.8, and
    // 5 as 3.3.
    if (minor >= 8) return RfbVersion::V3_8;
    if (minor == 7) return RfbVersion::V3_7;
    return RfbVersion::V3_3;
}

std::string version_answer(RfbVersion version) {
    switch (version) {
        case RfbVersion::V3_8:
            return "RFB 003.008\n";
        case RfbVersion::V3_7:
            return "RFB 003.007\n";
        case RfbVersion::V3_3:
            break;
    }
    return "RFB 003.003\n";
}

VncResult<RfbVersion> negotiate_version(VncTransport &stream) {
    std::array<uint8_t, 12> banner{};
    VNC_TRY(stream.read_exact(banner));
    auto version = parse_version_banner(banner);
    if (!version) return version;
    const std::string answer = version_answer(*version);
    VNC_TRY(stream.write_all({reinterpret_cast<const uint8_t *>(answer.data()), answer.size()}));
    return version;
}

VncResult<uint32_t> choose_security_type(const std::vector<uint32_t> &offered, bool standard,
                                         bool have_password) {
    // Without standard mode only VeNCrypt will do: an offer of {1, 2} ends in an error, never in
    // an unencrypted session.
    if (!standard) {
        if (contains(offered, security_type::VENCRYPT)) return security_type::VENCRYPT;
        return VncError::security(
            "server does not offer VeNCrypt TLS (SecurityType 19) and TLS mode is required");
    }
    // A password makes VNC authentication win over None, so {1, 2} gives 2 with a password and 1
    // without. An offer of {2} alone is still taken without a password, and the challenge is then
    // answered with an empty one.
    if (have_password && contains(offered, security_type::VNC_AUTH)) return security_type::VNC_AUTH;
    if (contains(offered, security_type::NONE)) return security_type::NONE;
    if (contains(offered, security_type::VNC_AUTH)) return security_type::VNC_AUTH;
    return VncError::auth("server offered unsupported security types: " + list_text(offered));
}

VncResult<SecurityOutcome> negotiate_security(VncTransport &stream, RfbVersion version,
                                              const VncConfig &config, const std::string &password) {
    std::vector<uint32_t> offered;
    // A 3.3 server dictates one type as a 32-bit number, while later ones send a count byte and a
    // list of one-byte types. Both become the same list, so one choice rule serves all versions.
    // In either form a zero means refusal, with the reason text next on the stream.
    if (version == RfbVersion::V3_3) {
        auto type = stream.read_u32();
        if (!type) return std::move(type).error();
        if (*type == 0) {
            auto reason = read_bounded_string(stream);
            if (!reason) return std::move(reason).error();
            return VncError::auth(*reason);
        }
        if (*type >= 256) return VncError::protocol("invalid 3.3 security type " + std::to_string(*type));
        offered.push_back(*type);
    } else {
        auto count = stream.read_u8();
        if (!count) return std::move(count).error();
        if (*count == 0) {
            auto reason = read_bounded_string(stream);
            if (!reason) return std::move(reason).error();
            return VncError::auth(*reason);
        }
        std::vector<uint8_t> types;
        VNC_TRY(stream.read_into(types, *count));
        offered.assign(types.begin(), types.end());
    }
    auto chosen = choose_security_type(offered, config.standard, !password.empty());
    if (!chosen) return std::move(chosen).error();
    // A 3.3 server has already decided and expects no reply; a byte sent here would be taken as
    // the start of the next message. The chosen value is 1, 2 or 19, so the narrowing loses
    // nothing.
    if (version != RfbVersion::V3_3) {
        const uint8_t byte = uint8_t(*chosen);
        VNC_TRY(stream.write_all({&byte, 1}));
    }
    if (*chosen == security_type::NONE) {
        // Only 3.8 sends a SecurityResult after None. In older versions the server is already
        // waiting for the client's shared flag, so reading here would hang.
        if (version == RfbVersion::V3_8) VNC_TRY(read_security_result(stream, version));
        return SecurityOutcome{};
    }
    if (*chosen == security_type::VNC_AUTH) {
        VNC_TRY(run_vnc_auth(stream, password));
        VNC_TRY(read_security_result(stream, version));
        return SecurityOutcome{};
    }
    auto subtype = negotiate_vencrypt_subtype(stream, !config.username.empty(), !password.empty());
    if (!subtype) return std::move(subtype).error();
    return SecurityOutcome{true, *subtype};
}

VncResult<void> read_security_result(VncTransport &stream, RfbVersion version) {
    auto status = stream.read_u32();
    if (!status) return std::move(status).error();
    if (*status == 0) return {};
    // Only 3.8 follows a failure with a reason. If that text can't be read, the status code is
    // reported instead, so the caller still sees an authentication error and not a stream error.
    if (version == RfbVersion::V3_8) {
        auto reason = read_bounded_string(stream);
        if (reason) return VncError::auth(*reason);
    }
    return VncError::auth("status code " + std::to_string(*status));
}

VncResult<void> run_vnc_auth(VncTransport &stream, const std::string &password) {
    std::array<uint8_t, 16> challenge{};
    VNC_TRY(stream.read_exact(challenge));
    std::array<uint8_t, 16> response = vnc_auth_response(password, challenge);
    // The write's result is held back until the response has been wiped; passing it straight to
    // VNC_TRY would return on failure with the bytes still on the stack.
    auto written = stream.write_all(response);
    OPENSSL_cleanse(response.data(), response.size());
    VNC_TRY(std::move(written));
    // The server sends its SecurityResult only after getting the response, so nothing may stay
    // buffered before the caller reads it.
    return stream.flush();
}

VncResult<std::string> read_bounded_string(VncTransport &stream) {
    auto length = stream.read_u32();
    if (!length) return std::move(length).error();
    // The length is checked before any text is read, so a huge announced value costs no memory.
    if (*length > MAX_WIRE_STRING) return wire_string_too_long(*length);
    std::vector<uint8_t> bytes;
    VNC_TRY(stream.read_into(bytes, *length));
    return common::peer_text({reinterpret_cast<const char *>(bytes.data()), bytes.size()});
}

std::vector<uint8_t> encode_set_pixel_format(Depth depth) {
    struct Format {
        uint8_t bpp, depth;
        uint16_t red_max, green_max, blue_max;
        uint8_t red_shift, green_shift, blue_shift;
    };
    // 32-bit pixels are little-endian words 0x00RRGGBB: the layout X servers keep their screens
    // in, so that the server sends them without converting each pixel.
    static constexpr Format FORMATS[] = {
        {32, 24, 255, 255, 255, 16, 8, 0},
        {16, 16, 31, 63, 31, 11, 5, 0},
        {8, 8, 7, 7, 3, 0, 3, 6},
    };
    // The row is picked by the numeric value of the depth, so the rows must keep the order of the
    // Depth enumerators. Maxima and shifts must also agree with channel_maxima and
    // split_pixel_value in pixel.h, or colours come out wrong.
    const Format &f = FORMATS[size_t(depth)];
    // Message type 0 and three padding bytes, then bits per pixel, depth, big-endian off and true
    // colour on. With the maxima, shifts and final padding the message is 20 bytes.
    std::vector<uint8_t> out = {0, 0, 0, 0, f.bpp, f.depth, 0, 1};
    put_u16(out, f.red_max);
    put_u16(out, f.green_max);
    put_u16(out, f.blue_max);
    out.insert(out.end(), {f.red_shift, f.green_shift, f.blue_shift, 0, 0, 0});
    return out;
}

std::vector<uint8_t> encode_set_encodings() {
    // Servers read the order as preference, so Tight comes before ZRLE and Raw is the last of the
    // pixel encodings. Anything added here needs handling in messages.cpp, where an unknown
    // rectangle encoding ends in an error.
    static constexpr int32_t ENCODINGS[] = {
        encoding::TIGHT,          encoding::ZRLE,
        encoding::COPY_RECT,      encoding::RAW,
        encoding::CURSOR,         encoding::EXTENDED_DESKTOP_SIZE,
        encoding::DESKTOP_SIZE,   encoding::DESKTOP_NAME,
        encoding::LAST_RECT,      encoding::CONTINUOUS_UPDATES,
        encoding::FENCE,          encoding::QEMU_EXTENDED_KEY_EVENT,
        encoding::JPEG_QUALITY_7, encoding::COMPRESSION_LEVEL_2,
    };
    std::vector<uint8_t> out = {2, 0};
    put_u16(out, uint16_t(std::size(ENCODINGS)));
    // Going through uint32_t sends negative numbers in two's complement, high byte first: -223
    // becomes FF FF FF 21.
    for (const int32_t e : ENCODINGS)
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(uint32_t(e) >> shift));
    return out;
}

VncResult<SessionInit> initialize_session(VncTransport &stream, const VncConfig &config) {
    const uint8_t shared = config.shared ? 1 : 0;
    VNC_TRY(stream.write_all({&shared, 1}));
    // The server answers with its ServerInit only after this flag, so it must leave before the
    // first read.
    VNC_TRY(stream.flush());
    auto width = stream.read_u16();
    if (!width) return std::move(width).error();
    auto height = stream.read_u16();
    if (!height) return std::move(height).error();
    // These 16 bytes are the server's own pixel format, which the SetPixelFormat sent below
    // replaces.
    VNC_TRY(stream.skip(16));
    auto name_length = stream.read_u32();
    if (!name_length) return std::move(name_length).error();
    if (*name_length > MAX_WIRE_STRING) return wire_string_too_long(*name_length);
    std::vector<uint8_t> name;
    VNC_TRY(stream.read_into(name, *name_length));
    // A size the framebuffer refuses ends the session here, before any setup is sent.
    auto framebuffer = Framebuffer::create(*width, *height);
    if (!framebuffer) return std::move(framebuffer).error();
    std::vector<uint8_t> setup = encode_set_pixel_format(config.depth);
    const std::vector<uint8_t> encodings = encode_set_encodings();
    setup.insert(setup.end(), encodings.begin(), encodings.end());
    // Both messages go out before any update is requested, so that the first pixels already come
    // in the configured depth.
    VNC_TRY(stream.write_all(setup));
    VNC_TRY(stream.flush());
    return SessionInit{common::peer_text({reinterpret_cast<const char *>(name.data()), name.size()}), *width,
                       *height, std::move(*framebuffer)};
}

}  // namespace vnc
