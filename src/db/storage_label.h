#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "db/database.h"

// Which of the two password stores holds a connection's password, as the inspector shows it.
namespace security {

inline constexpr const char *LABEL_BOTH = "Saved in OS Keyring & Local Fallback";
inline constexpr const char *LABEL_KEYRING = "Saved in OS Keyring";
inline constexpr const char *LABEL_LOCAL = "Saved in Local Encrypted Fallback";
inline constexpr const char *LABEL_LOCAL_KEYRING_ERROR = "Saved in Local Encrypted Fallback (Keyring error)";
inline constexpr const char *LABEL_LOCAL_KEYRING_FAILED =
    "Saved in Local Encrypted Fallback (Keyring failed)";
inline constexpr const char *LABEL_KEYRING_LOCAL_FAILED = "Saved in OS Keyring (Local Fallback failed)";
inline constexpr const char *LABEL_NOT_SAVED = "Not Saved";

struct ResolvedPassword {
    std::string password;
    std::string label;
};

// Combines the secret service's answer (get_password) with the local copy of the connection:
// the secret service's non-empty password wins; with no entry, or a failing secret service
// (logged), the local copy stands in. The store's lock is held by the caller.
ResolvedPassword resolve_password_and_storage_label(const common::Result<std::optional<std::string>> &keyring,
                                                    db::Database &store, int32_t id);

// The label after a save that wrote both stores (or tried to).
std::string describe_save_outcome(bool password_empty, bool local_failed, bool keyring_failed);

}  // namespace security
