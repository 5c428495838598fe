/*
 * Decides which password a connection gets and which label tells the user where it is kept.
 * Reading goes through the first function, which looks for the keyring entry whose revision equals
 * the local copy's and otherwise falls back on that copy. Saving is described by the second
 * function, which works from failure flags alone. Neither function writes to a store.
 */
#include "db/storage_label.h"

#include <algorithm>

#include "common/log.h"

namespace security {

ResolvedPassword resolve_password_and_storage_label(
    const common::Result<std::vector<KeyringPassword>> &keyring, const db::LocalPassword &local) {
    const bool has_local = !local.password.empty();
    const char *fallback = LABEL_LOCAL;
    if (keyring.ok()) {
        const auto &entries = keyring.value();
        auto current = std::find_if(entries.begin(), entries.end(), [&](const KeyringPassword &entry) {
            return entry.revision == local.revision;
        });
        // Tested before the secret is looked at, so a locked entry is never taken for an empty
        // password.
        if (current != entries.end() && current->locked) {
            if (has_local) return {local.password, LABEL_LOCAL_KEYRING_LOCKED, false};
            return {"", LABEL_IN_LOCKED_KEYRING, true};
        }
        if (current != entries.end()) {
            if (current->secret.empty()) return {"", LABEL_NOT_SAVED, false};
            return {current->secret, has_local ? LABEL_BOTH : LABEL_KEYRING, false};
        }
    } else {
        common::log::get("security")
            ->error("Warning: Failed to load password from OS keyring ({}). Falling back to local database.",
                    keyring.error().joined());
        fallback = LABEL_LOCAL_KEYRING_ERROR;
    }
    if (!has_local) return {"", LABEL_NOT_SAVED, false};
    return {local.password, fallback, false};
}

std::string describe_save_outcome(bool password_empty, bool local_failed, bool keyring_failed,
                                  bool keyring_locked) {
    if (password_empty) return LABEL_NOT_SAVED;
    if (!local_failed && !keyring_failed) return LABEL_BOTH;
    // `keyring_locked` only picks the wording, and counts only when `keyring_failed` is set too.
    if (!local_failed) return keyring_locked ? LABEL_LOCAL_KEYRING_LOCKED : LABEL_LOCAL_KEYRING_FAILED;
    if (!keyring_failed) return LABEL_KEYRING_LOCAL_FAILED;
    return LABEL_NOT_SAVED;
}

}  // namespace security
