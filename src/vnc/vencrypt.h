#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vnc/handshake.h"
#include "vnc/transport.h"

// VeNCrypt: version and subtype on the plain stream, then authentication inside TLS.
namespace vnc {

namespace vencrypt_subtype {
inline constexpr uint32_t X509_NONE = 260;
inline constexpr uint32_t X509_VNC = 261;
inline constexpr uint32_t X509_PLAIN = 262;
}  // namespace vencrypt_subtype

VncResult<VencryptAuth> choose_vencrypt_subtype(const std::vector<uint32_t> &offered, bool has_username,
                                                bool has_password);

// Runs right after the client chose security type 19.
VncResult<VencryptAuth> negotiate_vencrypt_subtype(VncTransport &stream, bool has_username,
                                                   bool has_password);

// Authentication over the TLS stream, then the SecurityResult.
VncResult<void> finish_vencrypt_auth(VncTransport &tls, RfbVersion version, VencryptAuth subtype,
                                     const std::string &username, const std::string &password);

}  // namespace vnc
