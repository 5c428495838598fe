/*
 * Goes through the old keyring entries and sorts each into an Outcome, where a single Later keeps
 * the store from being marked done. The store's mutex is held for the database calls but not while
 * the secret service is searched, written or cleared.
 */
#include "db/legacy_passwords.h"

#include <mutex>

#include "common/log.h"
#include "db/database.h"
#include "security/secrets.h"

namespace db {
namespace {

auto logger() { return common::log::get("db"); }

enum class Outcome { Adopted, NotOurs, Later };

Outcome adopt(SharedStore &store, const security::LegacyPassword &legacy) {
    if (legacy.locked) return Outcome::Later;
    DbResult<LocalPassword> local = DbError::no_row();
    {
        std::lock_guard lock(store.mutex);
        local = store.db.read_local_password(legacy.entry_id);
    }
    // A connection that does not exist settles the matter; another read error may pass, so the
    // entry is tried again.
    if (!local) return local.error().kind == DbError::Kind::NoRow ? Outcome::NotOurs : Outcome::Later;
    // An empty local password proves nothing, even if the secret is empty too.
    const bool ours = !local->password.empty() && local->password == legacy.secret;
    security::wipe(local->password);
    if (!ours) return Outcome::NotOurs;
    if (auto saved =
            security::save_password(store.secret_owner(legacy.entry_id), legacy.secret, local->revision);
        !saved) {
        logger()->warn("Could not take over the keyring password of connection {}: {}", legacy.entry_id,
                       saved.error().joined());
        return Outcome::Later;
    }
    // Removed only after the save succeeded, so a failure in between loses no password. A failed
    // removal still counts as Adopted.
    if (auto removed = security::delete_legacy_password(legacy); !removed)
        logger()->warn("The earlier keyring entry of connection {} stays: {}", legacy.entry_id,
                       removed.error().joined());
    logger()->info("Took over the keyring password of connection {}", legacy.entry_id);
    return Outcome::Adopted;
}

}  // namespace

void adopt_legacy_passwords(SharedStore &store) {
    auto legacy = security::find_legacy_passwords();
    if (!legacy) {
        logger()->warn("Could not look for keyring passwords saved before this version: {}",
                       legacy.error().joined());
        return;
    }
    bool complete = true;
    for (auto &entry : *legacy) {
        if (adopt(store, entry) == Outcome::Later) complete = false;
        security::wipe(entry.secret);
    }
    if (!complete) return;
    std::lock_guard lock(store.mutex);
    store.db.set_legacy_passwords_adopted();
}

}  // namespace db
