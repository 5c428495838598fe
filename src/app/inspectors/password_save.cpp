#include "app/inspectors/password_save.h"

#include <mutex>
#include <variant>

#include "common/log.h"
#include "security/local_cipher.h"
#include "security/secrets.h"

namespace app::inspectors {
namespace {

auto logger() { return common::log::get("app::inspectors"); }

// Where the store's half of a save keeps the password: the local copy, or, when none can be
// made, a marker of an entry that the secret service already holds, added beside the entry the
// store still names (security::add_password).
struct PasswordColumn {
    std::string text;
    bool keyring_only = false;
};

// The password's column, or why it can be kept nowhere.
std::variant<PasswordColumn, std::string> password_column(db::SharedStore &store, int32_t id,
                                                          const security::SecretOwner &owner,
                                                          const std::string &password) {
    auto local = [&] {
        std::lock_guard lock(store.mutex);
        return store.db.local_password_copy(id, password);
    }();
    if (local) return PasswordColumn{std::move(local).value(), false};
    logger()->error("Failed to save password to local encrypted fallback: {}", local.error().text());
    const std::string marker = security::keyring_only_marker();
    auto keyring = marker.empty()
                       ? common::Result<void>(common::Error("no random bytes"))
                       : security::add_password(owner, password, security::local_copy_revision(marker));
    if (!keyring) {
        logger()->error(
            "Failed to save the password of connection {} to the OS keyring ({}) as well: "
            "nothing is saved",
            id, keyring.error().joined());
        return "The password could be stored neither in the keyring (" + keyring.error().joined() +
               ") nor locally (" + local.error().text() + ").";
    }
    return PasswordColumn{marker, true};
}

}  // namespace

StoredSave store_settings_and_password(db::SharedStore &store, int32_t id, const WipedSecret *password,
                                       const SettingsWrite &write) {
    const security::SecretOwner owner = store.secret_owner(id);
    std::optional<PasswordColumn> column;
    if (password) {
        auto made = password_column(store, id, owner, password->text);
        if (auto *refused = std::get_if<std::string>(&made))
            return {StoredSave::Kept::Nothing, std::move(*refused), {}};
        column = std::get<PasswordColumn>(std::move(made));
    }

    db::DbResult<void> written;
    {
        std::lock_guard lock(store.mutex);
        written = write(store.db, column ? std::optional(column->text) : std::nullopt);
    }
    const std::string revision = column ? security::local_copy_revision(column->text) : std::string();
    if (column && column->keyring_only)
        // Once the store holds the marker, the earlier entries name nothing any more; when it has
        // refused the save, the new entry never will.
        security::delete_passwords(owner, revision, written.ok());
    if (!written) return {StoredSave::Kept::Nothing, written.error().cause(), {}};
    if (!column) return {StoredSave::Kept::Settings, {}, {}};
    if (column->keyring_only) return {StoredSave::Kept::KeyringOnly, {}, {}};
    return {StoredSave::Kept::LocalCopy, {}, revision};
}

}  // namespace app::inspectors
