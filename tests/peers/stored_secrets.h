#pragma once

#include <optional>
#include <string>
#include <vector>

#include "security/secrets.h"

namespace peers {

// The password the secret service keeps for `owner` (its newest readable entry), or nothing.
inline std::optional<std::string> keyring_password(const security::SecretOwner &owner) {
    auto found = security::find_passwords(owner);
    if (!found) return std::nullopt;
    for (const auto &entry : *found)
        if (!entry.locked) return entry.secret;
    return std::nullopt;
}

// The passwords of every entry the secret service keeps for `owner`.
inline std::vector<std::string> keyring_passwords(const security::SecretOwner &owner) {
    std::vector<std::string> secrets;
    auto found = security::find_passwords(owner);
    if (found)
        for (const auto &entry : *found) secrets.push_back(entry.secret);
    return secrets;
}

}  // namespace peers
