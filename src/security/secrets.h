#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

// Passwords in the desktop's secret service: one entry per connection, service
// "com.tervik.Quintaris", user "rdp_server_<id>". The calls block the calling thread.
namespace security {

inline constexpr const char *SECRET_SERVICE_NAME = "com.tervik.Quintaris";

// "rdp_server_" followed by the id in decimal.
std::string secret_user_for(int32_t id);

// Creates or replaces the entry.
common::Result<void> save_password(int32_t id, const std::string &password);

// The stored secret; std::nullopt when no entry exists; an error for every other failure.
common::Result<std::optional<std::string>> get_password(int32_t id);

// Removes the entry. Never fails: a failure (a missing entry included) is logged as a warning
// "Failed to delete credential from keyring: ...".
void delete_password(int32_t id);

// Overwrites a plain-text copy with zero bytes and empties it.
void wipe(std::string &secret);

}  // namespace security
