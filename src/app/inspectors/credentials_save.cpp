#include "app/inspectors/credentials_save.h"

#include <mutex>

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

std::optional<SaveOutcome> store_connection(db::SharedStore &store, const SaveForm &form,
                                            const std::string &password) {
    auto local = db::local_password_copy(password);
    if (!local) {
        logger()->error("Failed to save password to local encrypted fallback: {}", local.error().text());
        auto keyring = security::save_password(form.id, password);
        if (!keyring) {
            log_keyring_failure(keyring);
            return SaveOutcome{false,
                               {},
                               "The password could be stored neither in the keyring (" +
                                   keyring.error().joined() + ") nor locally (" + local.error().text() +
                                   ")."};
        }
    }

    db::DbResult<void> written;
    {
        std::lock_guard lock(store.mutex);
        written =
            store.db.save_rdp_connection(form.id, form.details, form.share, local ? *local : std::string());
    }
    if (!written) {
        logger()->error("Failed to save server details: {}", written.error().text());
        return SaveOutcome{false, {}, written.error().cause()};
    }
    if (!local) return SaveOutcome{true, security::describe_save_outcome(password.empty(), true, false), {}};
    return std::nullopt;
}

SaveOutcome save_to_keyring(const SaveForm &form, const std::string &password) {
    auto keyring = security::save_password(form.id, password);
    if (!keyring) log_keyring_failure(keyring);
    return {true, security::describe_save_outcome(password.empty(), false, !keyring.ok()), {}};
}

}  // namespace app::credentials
