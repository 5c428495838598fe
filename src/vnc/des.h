#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Single DES (FIPS 46-3) for VNC authentication only.
namespace vnc {

using DesSubkeys = std::array<uint64_t, 16>;  // 48 bits each, in the low bits

// The 16 round keys of an 8-byte key (parity bits ignored).
DesSubkeys des_key_schedule(const std::array<uint8_t, 8> &key);

// Encrypts one block; the first byte of the block holds its most significant bits.
uint64_t des_block(uint64_t block, const DesSubkeys &subkeys);

// The 16-byte answer to a VNC authentication challenge: the password's first 8 bytes (padded
// with zeros), each byte bit-reversed, as the DES key over both halves of the challenge.
std::array<uint8_t, 16> vnc_auth_response(std::string_view password,
                                          const std::array<uint8_t, 16> &challenge);

}  // namespace vnc
