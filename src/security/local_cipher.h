#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "security/local_key.h"

// The local encrypted password copy: base64 of nonce (12) | AES-256-GCM ciphertext | tag (16).
namespace security {

// Encrypts with a fresh nonce; nothing when the cipher fails.
std::optional<std::string> encrypt_local_copy(const LocalKey &key, std::string_view plaintext);

// Nothing for text that is not canonical base64, too short, fails authentication or does not
// decrypt to valid UTF-8.
std::optional<std::string> decrypt_local_copy(const LocalKey &key, std::string_view stored);

}  // namespace security
