#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/records.h"
#include "security/secrets.h"

// Which of the two password stores holds a connection's password, as the inspector shows it.
namespace security {

inline constexpr const char *LABEL_BOTH = "Saved in OS Keyring & Local Fallback";
inline constexpr const char *LABEL_KEYRING = "Saved in OS Keyring";
inline constexpr const char *LABEL_LOCAL = "Saved in Local Encrypted Fallback";
inline constexpr const char *LABEL_LOCAL_KEYRING_ERROR = "Saved in Local Encrypted Fallback (Keyring error)";
inline constexpr const char *LABEL_LOCAL_KEYRING_FAILED =
    "Saved in Local Encrypted Fallback (Keyring failed)";
inline constexpr const char *LABEL_LOCAL_KEYRING_LOCKED =
    "Saved in Local Encrypted Fallback (Keyring locked)";
inline constexpr const char *LABEL_KEYRING_LOCAL_FAILED = "Saved in OS Keyring (Local Fallback failed)";
inline constexpr const char *LABEL_IN_LOCKED_KEYRING = "Saved in OS Keyring (locked)";
inline constexpr const char *LABEL_NOT_SAVED = "Not Saved";

struct ResolvedPassword {
    std::string password;
    std::string label;
    // The password is kept only in a locked keyring: unlocking it would show it.
    bool locked = false;
};

// Combines what the secret service holds for the connection (find_passwords) with its local
// copy. Every save writes the local copy first and then the keyring, with the local copy's
// revision: an entry of another revision is older than the local copy (its save's keyring half
// failed) and does not count. The entry of the local copy's revision wins with its non-empty
// password ("" when it holds the empty one); without one, or with a failing secret service
// (logged), the local copy stands in. Read while locked, an entry of that revision gives the local
// copy, or, when there is none, nothing but the note that the locked keyring holds it.
ResolvedPassword resolve_password_and_storage_label(
    const common::Result<std::vector<KeyringPassword>> &keyring, const db::LocalPassword &local);

// The label after a save that wrote both stores (or tried to); a locked keyring was not written.
std::string describe_save_outcome(bool password_empty, bool local_failed, bool keyring_failed,
                                  bool keyring_locked = false);

}  // namespace security
