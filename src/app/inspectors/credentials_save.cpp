#include "app/inspectors/credentials_save.h"

#include <mutex>

#include "common/log.h"
#include "db/storage_label.h"
#include "security/local_cipher.h"
#include "security/secrets.h"

namespace app::credentials {
namespace {

auto logger() { return common::log::get("app::credentials"); }

void log_keyring_failure(const common::Result<void> &keyring) {
    logger()->error("Failed to save password to OS keyring ({}). Relying on encrypted local storage.",
                    keyring.error().joined());
}

// Where the store's half of a save keeps the password: the local copy, or, when none can be
// made, a marker of an entry that the secret service already holds, added beside the entry the
// store still names (security::add_password).
struct PasswordColumn {
    std::string text;
    bool keyring_only = false;
};

}  // namespace

StoreStep store_connection(db::SharedStore &store, const SaveForm &form,
                           const std::optional<std::string> &password) {
    const security::SecretOwner owner = store.secret_owner(form.id);
    std::optional<PasswordColumn> column;
    if (password) {
        auto local = [&] {
            std::lock_guard lock(store.mutex);
            return store.db.local_password_copy(form.id, *password);
        }();
        if (local) {
            column = PasswordColumn{std::move(local).value(), false};
        } else {
            logger()->error("Failed to save password to local encrypted fallback: {}", local.error().text());
            const std::string marker = security::keyring_only_marker();
            auto keyring = marker.empty() ? common::Result<void>(common::Error("no random bytes"))
                                          : security::add_password(owner, *password,
                                                                   security::local_copy_revision(marker));
            if (!keyring) {
                log_keyring_failure(keyring);
                return {SaveOutcome{false,
                                    {},
                                    "The password could be stored neither in the keyring (" +
                                        keyring.error().joined() + ") nor locally (" + local.error().text() +
                                        ")."},
                        {}};
            }
            column = PasswordColumn{marker, true};
        }
    }

    db::DbResult<void> written;
    {
        std::lock_guard lock(store.mutex);
        written = store.db.save_rdp_connection(form.id, form.details, form.share,
                                               column ? std::optional(column->text) : std::nullopt);
    }
    const std::string revision = column ? security::local_copy_revision(column->text) : std::string();
    if (column && column->keyring_only)
        // Once the store holds the marker, the earlier entries name nothing any more; when it has
        // refused the save, the new entry never will.
        security::delete_passwords(owner, revision, written.ok());
    if (!written) {
        logger()->error("Failed to save server details: {}", written.error().text());
        return {SaveOutcome{false, {}, written.error().cause()}, {}};
    }
    if (!column) return {SaveOutcome{true, {}, {}}, {}};
    if (column->keyring_only)
        return {SaveOutcome{true, security::describe_save_outcome(password->empty(), true, false), {}}, {}};
    return {std::nullopt, revision};
}

SaveOutcome save_to_keyring(const db::SharedStore &store, const SaveForm &form, const std::string &password,
                            const std::string &revision) {
    auto keyring = security::save_password(store.secret_owner(form.id), password, revision);
    const bool locked = !keyring && security::is_keyring_locked(keyring.error());
    if (locked)
        logger()->info("The keyring is locked: the password of connection {} is kept in the local copy",
                       form.id);
    else if (!keyring)
        log_keyring_failure(keyring);
    return {true, security::describe_save_outcome(password.empty(), false, !keyring.ok(), locked), {}};
}

}  // namespace app::credentials
