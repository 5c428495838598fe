#include "security/secrets.h"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include "common/log.h"

namespace security {
namespace {

// The generic layout most secret-service clients use: the entry is found by service and user.
const SecretSchema *entry_schema() {
    static const SecretSchema SCHEMA = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &SCHEMA;
}

std::string take_message(GError *error) {
    std::string message = error && error->message ? error->message : "unknown secret service error";
    g_clear_error(&error);
    return message;
}

}  // namespace

std::string secret_user_for(int32_t id) { return "rdp_server_" + std::to_string(id); }

common::Result<void> save_password(int32_t id, const std::string &password) {
    const std::string user = secret_user_for(id);
    const std::string label = std::string("Quintaris password for ") + user;
    GError *error = nullptr;
    gboolean stored = secret_password_store_sync(entry_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 password.c_str(), nullptr, &error, "service",
                                                 SECRET_SERVICE_NAME, "username", user.c_str(), nullptr);
    if (!stored) return common::Error(take_message(error));
    return {};
}

common::Result<std::optional<std::string>> get_password(int32_t id) {
    const std::string user = secret_user_for(id);
    GError *error = nullptr;
    gchar *secret = secret_password_lookup_sync(entry_schema(), nullptr, &error, "service",
                                                SECRET_SERVICE_NAME, "username", user.c_str(), nullptr);
    if (error) {
        secret_password_free(secret);
        return common::Error(take_message(error));
    }
    if (!secret) return std::optional<std::string>();
    std::optional<std::string> password(secret);
    secret_password_free(secret);
    return password;
}

void delete_password(int32_t id) {
    const std::string user = secret_user_for(id);
    GError *error = nullptr;
    gboolean removed = secret_password_clear_sync(entry_schema(), nullptr, &error, "service",
                                                  SECRET_SERVICE_NAME, "username", user.c_str(), nullptr);
    if (removed) return;
    if (!error)
        return common::log::get("security")->debug("No saved password to delete for connection {}", id);
    common::log::get("security")->warn("Failed to delete credential from keyring: {}", take_message(error));
}

void wipe(std::string &secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace security
