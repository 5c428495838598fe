#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The OpenSSL primitives that the encrypted backup uses.
namespace db::transfer::crypto {

using Bytes = std::vector<uint8_t>;
using AesKey = std::array<uint8_t, 32>;
inline constexpr size_t GCM_NONCE_BYTES = 12;
inline constexpr size_t GCM_TAG_BYTES = 16;

// Bytes from the cryptographically secure random source; nothing when it fails.
std::optional<Bytes> random_bytes(size_t count);

// AES-256-GCM without associated data: the encrypted bytes followed by the 16-byte tag.
// Fails with the cipher's error text.
std::optional<Bytes> aes_gcm_encrypt(const AesKey &key, const Bytes &nonce, std::string_view plaintext,
                                     std::string *error);
// Nothing when the tag does not verify (or the input is shorter than a tag).
std::optional<std::string> aes_gcm_decrypt(const AesKey &key, const Bytes &nonce, const Bytes &sealed);

// Overwrites a buffer that held a key or a plaintext.
void wipe(void *data, size_t size);

}  // namespace db::transfer::crypto
