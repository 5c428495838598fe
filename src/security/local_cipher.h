#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "security/local_key.h"

// The local encrypted password copy: "v2:" and the base64 of nonce (12) | AES-256-GCM ciphertext |
// tag (16), with the copy's binding (which entry of which store it belongs to) authenticated as
// associated data, so that a copy moved to another entry or another store no longer decrypts.
// Copies written before copies were bound are plain base64 without associated data; they stay
// readable where they are and are written bound at their next save.
namespace security {

// Encrypts with a fresh nonce; nothing when the cipher fails.
std::optional<std::string> encrypt_local_copy(const LocalKey &key, std::string_view plaintext,
                                              std::string_view binding);

// Nothing for text that is not canonical base64, too short, fails authentication (another key,
// altered bytes, another binding) or does not decrypt to valid UTF-8.
std::optional<std::string> decrypt_local_copy(const LocalKey &key, std::string_view stored,
                                              std::string_view binding);

// Names one stored copy: the same text gives the same revision, another write another one
// ("none" for no copy). Carried by the secret service's entry saved with it.
std::string local_copy_revision(std::string_view stored);

// What the store keeps in place of a copy when a save could keep the password in the secret
// service only (no key could be had): no copy, but a text of its own ("keyring:" and 32 random
// hex digits), so that the secret service's entry saved with its revision counts only once the
// store has taken the save. Empty when no random bytes could be had.
std::string keyring_only_marker();

// Whether a stored text is a copy: neither empty nor such a marker.
bool is_local_copy(std::string_view stored);

// Names a key without giving it away (32 hexadecimal digits of an HMAC-SHA-256 under the key), so
// that the store can tell whether its copies were made with the key at hand. Empty when the HMAC
// fails.
std::string local_key_id(const LocalKey &key);

}  // namespace security
