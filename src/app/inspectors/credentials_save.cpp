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

}  // namespace

StoreStep store_connection(db::SharedStore &store, const SaveForm &form,
                           const std::optional<std::string> &password) {
    std::optional<db::DbResult<std::string>> local;
    if (password) {
        local = db::local_password_copy(store.store_id, form.id, *password);
        if (!*local) {
            logger()->error("Failed to save password to local encrypted fallback: {}", local->error().text());
            auto keyring = security::save_password(store.secret_owner(form.id), *password,
                                                   security::local_copy_revision(""));
            if (!keyring) {
                log_keyring_failure(keyring);
                return {SaveOutcome{false,
                                    {},
                                    "The password could be stored neither in the keyring (" +
                                        keyring.error().joined() + ") nor locally (" + local->error().text() +
                                        ")."},
                        {}};
            }
        }
    }

    std::optional<std::string> copy;
    if (local) copy = *local ? local->value() : std::string();
    db::DbResult<void> written;
    {
        std::lock_guard lock(store.mutex);
        written = store.db.save_rdp_connection(form.id, form.details, form.share, copy);
    }
    if (!written) {
        logger()->error("Failed to save server details: {}", written.error().text());
        return {SaveOutcome{false, {}, written.error().cause()}, {}};
    }
    if (!password) return {SaveOutcome{true, {}, {}}, {}};
    if (!*local)
        return {SaveOutcome{true, security::describe_save_outcome(password->empty(), true, false), {}}, {}};
    return {std::nullopt, security::local_copy_revision(*copy)};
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
