#pragma once

#include <cstdint>
#include <string_view>

// How one input of vnc_connect_fuzz reads: a byte of connection options, then the bytes the
// server sends. What follows STARTTLS_MARK is sent inside TLS, once the client has begun it.
namespace connect_fuzz {

namespace option {
inline constexpr uint8_t STANDARD = 1;  // None or VNC authentication; else VeNCrypt is required
inline constexpr uint8_t PASSWORD = 2;
inline constexpr uint8_t USERNAME = 4;
inline constexpr uint8_t TRUST = 8;  // the certificate check accepts the server's certificate
inline constexpr uint8_t CLIPBOARD = 16;
inline constexpr unsigned DEPTH_SHIFT = 5;  // two bits: the colour depth code, 3 read as 0
}  // namespace option

inline constexpr std::string_view STARTTLS_MARK = "<starttls>";

}  // namespace connect_fuzz
