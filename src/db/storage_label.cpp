#include "db/storage_label.h"

#include "common/log.h"
#include "security/secrets.h"

namespace security {
namespace {

std::string local_copy(db::Database &store, int32_t id) {
    auto local = store.get_server_password(id);
    return local ? std::move(local).value() : std::string();
}

}  // namespace

ResolvedPassword resolve_password_and_storage_label(const common::Result<std::optional<std::string>> &keyring,
                                                    db::Database &store, int32_t id) {
    if (keyring.ok() && keyring.value()) {
        const std::string &password = *keyring.value();
        if (password.empty()) return {"", LABEL_NOT_SAVED};
        std::string local = local_copy(store, id);
        bool both = !local.empty();
        wipe(local);
        return {password, both ? LABEL_BOTH : LABEL_KEYRING};
    }
    const char *label = LABEL_LOCAL;
    if (!keyring.ok()) {
        common::log::get("security")
            ->error("Warning: Failed to load password from OS keyring ({}). Falling back to local database.",
                    keyring.error().joined());
        label = LABEL_LOCAL_KEYRING_ERROR;
    }
    std::string local = local_copy(store, id);
    if (local.empty()) return {"", LABEL_NOT_SAVED};
    return {std::move(local), label};
}

std::string describe_save_outcome(bool password_empty, bool local_failed, bool keyring_failed) {
    if (password_empty) return LABEL_NOT_SAVED;
    if (!local_failed && !keyring_failed) return LABEL_BOTH;
    if (!local_failed) return LABEL_LOCAL_KEYRING_FAILED;
    if (!keyring_failed) return LABEL_KEYRING_LOCAL_FAILED;
    return LABEL_NOT_SAVED;
}

}  // namespace security
