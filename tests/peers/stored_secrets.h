#pragma once

#include <optional>
#include <string>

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

}  // namespace peers
