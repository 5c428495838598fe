#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vnc/config.h"
#include "vnc/framebuffer.h"
#include "vnc/transport.h"

// The RFB handshake up to the first update request: version, security type, VNC
// authentication, SecurityResult, ClientInit/ServerInit, SetPixelFormat and SetEncodings.
namespace vnc {

enum class RfbVersion { V3_3, V3_7, V3_8 };

namespace security_type {
inline constexpr uint32_t NONE = 1;
inline constexpr uint32_t VNC_AUTH = 2;
inline constexpr uint32_t VENCRYPT = 19;
}  // namespace security_type

// What VeNCrypt authentication remains to be done inside TLS.
enum class VencryptAuth : uint8_t { X509None = 0, X509Vnc = 1, X509Plain = 2 };

struct SecurityOutcome {
    bool vencrypt = false;
    VencryptAuth subtype = VencryptAuth::X509None;  // when vencrypt
};

struct SessionInit {
    std::string desktop_name;  // cleaned
    uint16_t width;
    uint16_t height;
    Framebuffer framebuffer;
};

// Parses the server's 12-byte banner and returns the version to speak with the 12-byte answer.
VncResult<RfbVersion> parse_version_banner(std::span<const uint8_t> banner);
std::string version_answer(RfbVersion version);

VncResult<RfbVersion> negotiate_version(VncTransport &stream);

// The security type the client picks from the server's offer.
VncResult<uint32_t> choose_security_type(const std::vector<uint32_t> &offered, bool standard,
                                         bool have_password);

VncResult<SecurityOutcome> negotiate_security(VncTransport &stream, RfbVersion version,
                                              const VncConfig &config, const std::string &password);

VncResult<void> read_security_result(VncTransport &stream, RfbVersion version);

// Reads the challenge and writes the DES response (no SecurityResult).
VncResult<void> run_vnc_auth(VncTransport &stream, const std::string &password);

// A u32-length-prefixed text of at most 4096 bytes, made safe to show (common::peer_text).
VncResult<std::string> read_bounded_string(VncTransport &stream);

VncResult<SessionInit> initialize_session(VncTransport &stream, const VncConfig &config);

std::vector<uint8_t> encode_set_pixel_format(Depth depth);
std::vector<uint8_t> encode_set_encodings();

}  // namespace vnc
