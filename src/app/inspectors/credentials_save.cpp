/*
 * Saves a connection in two halves that must run in order. store_connection writes the settings
 * and the password to the store, then either ends the save with a SaveOutcome or returns the
 * revision of the local copy it wrote. save_to_keyring takes that revision and puts the same
 * password into the OS keyring. It can report success even when the keyring fails, because the
 * local copy is already written by then.
 */
#include "app/inspectors/credentials_save.h"

#include "app/inspectors/password_save.h"
#include "common/log.h"
#include "db/storage_label.h"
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
                           const inspectors::WipedSecret *password) {
    const inspectors::StoredSave stored = inspectors::store_settings_and_password(
        store, form.id, password, [&](db::Database &db, const std::optional<std::string> &password_copy) {
            // Runs with the store's mutex held by store_settings_and_password; password_copy is
            // std::nullopt when the form sent no password.
            auto written = db.save_rdp_connection(form.id, form.details, form.share, password_copy);
            if (!written) logger()->error("Failed to save server details: {}", written.error().text());
            return written;
        });
    switch (stored.kept) {
        case inspectors::StoredSave::Kept::Nothing:
            return {SaveOutcome{false, {}, stored.cause}, {}};
        case inspectors::StoredSave::Kept::Settings:
            return {SaveOutcome{true, {}, {}}, {}};
        case inspectors::StoredSave::Kept::KeyringOnly:
            return {SaveOutcome{true, security::describe_save_outcome(false, true, false), {}}, {}};
        case inspectors::StoredSave::Kept::LocalCopy:
            break;
    }
    // Only LocalCopy gets here. The outcome stays empty because its label depends on how the
    // keyring half ends.
    return {std::nullopt, stored.revision};
}

SaveOutcome save_to_keyring(const db::SharedStore &store, const SaveForm &form, const std::string &password,
                            const std::string &revision) {
    auto keyring = security::save_password(store.secret_owner(form.id), password, revision);
    // The error exists only after a failure, so the result is tested first.
    const bool locked = !keyring && security::is_keyring_locked(keyring.error());
    if (locked)
        logger()->info("The keyring is locked: the password of connection {} is kept in the local copy",
                       form.id);
    else if (!keyring)
        log_keyring_failure(keyring);
    return {true, security::describe_save_outcome(password.empty(), false, !keyring.ok(), locked), {}};
}

}  // namespace app::credentials
