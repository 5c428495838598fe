#include <SQLiteCpp/Statement.h>

#include "common/log.h"
#include "db/database.h"
#include "db/sql.h"
#include "security/local_cipher.h"
#include "security/local_key.h"

namespace db {
namespace {

constexpr const char *ENCRYPTION_FAILED = "Local credential encryption failed (unable to load or create key)";
// The id (security::local_key_id) of the key the store's copies are made with.
constexpr const char *LOCAL_KEY_ID_SETTING = "local_key_id";

// What a local copy is bound to: the entry of the store.
std::string binding_of(const std::string &store_id, int32_t id) {
    if (store_id.empty()) return {};
    return std::string(security::SECRET_SERVICE_NAME) + "/" + store_id + "/" + std::to_string(id);
}

}  // namespace

void Database::on_local_key_replaced(std::function<void(const LocalKeyReplaced &)> tell) {
    tell_key_replaced_ = std::move(tell);
}

void Database::check_local_key() {
    auto stored = sql::guarded([&] {
        SQLite::Statement query(*connection_, "SELECT password FROM servers WHERE password <> ''");
        bool copies = false;
        while (!copies && query.executeStep())
            copies = security::is_local_copy(query.getColumn(0).getString());
        return copies;
    });
    if (stored && *stored) (void)local_key(std::nullopt);
}

std::optional<security::LocalKey> Database::local_key(std::optional<int32_t> saving) {
    auto loaded = security::load_or_create_key();
    if (!loaded) return std::nullopt;
    const std::string key_id = security::local_key_id(loaded->key);
    if (key_id.empty() || key_id == known_key_id_) return std::move(loaded->key);

    using Cause = LocalKeyReplaced::Cause;
    const Cause cause = loaded->origin == security::LoadedKey::Origin::Created    ? Cause::Missing
                        : loaded->origin == security::LoadedKey::Origin::Replaced ? Cause::Damaged
                                                                                  : Cause::Another;
    // Looked at again at the next use when the store cannot be read now.
    auto noted = get_setting(LOCAL_KEY_ID_SETTING);
    if (!noted) return std::move(loaded->key);
    if (cause == Cause::Another && *noted == key_id) {
        known_key_id_ = key_id;
        return std::move(loaded->key);
    }

    // The copies this key cannot read, but for the one of the entry being saved with it.
    LocalKeyReplaced replaced{cause, {}, loaded->file, loaded->moved_aside_to};
    bool any_read = false;
    auto looked = sql::guarded([&] {
        SQLite::Statement query(*connection_, "SELECT id, name, password FROM servers ORDER BY name");
        while (query.executeStep()) {
            const int32_t id = query.getColumn(0).getInt();
            const std::string stored = query.getColumn(2).getString();
            if (id == saving.value_or(-1) || !security::is_local_copy(stored)) continue;
            if (security::decrypt_local_copy(loaded->key, stored, binding_of(store_id_, id)))
                any_read = true;
            else
                replaced.unreadable.push_back(query.getColumn(1).getString());
        }
    });
    if (!looked) return std::move(loaded->key);
    known_key_id_ = key_id;
    // A store that never noted its key (one of an earlier version) takes a key that reads any of
    // its copies for its own: the others are damaged, not made with another key.
    const bool another_key = cause != Cause::Another || noted->has_value() || !any_read;
    if (another_key && !replaced.unreadable.empty() && tell_key_replaced_) tell_key_replaced_(replaced);
    if (auto noting = set_setting(LOCAL_KEY_ID_SETTING, key_id); !noting)
        common::log::get("db")->warn("Could not note which key the local password copies are made with: {}",
                                     noting.error().text());
    return std::move(loaded->key);
}

std::string Database::decrypt(int32_t id, const std::string &stored) {
    if (!security::is_local_copy(stored)) return {};
    auto key = local_key(std::nullopt);
    if (!key) return {};
    return security::decrypt_local_copy(*key, stored, binding_of(store_id_, id)).value_or("");
}

DbResult<std::string> Database::local_password_copy(int32_t id, const std::string &password) {
    if (password.empty()) return std::string();
    auto key = local_key(id);
    if (!key) return DbError::encryption(ENCRYPTION_FAILED);
    auto encrypted = security::encrypt_local_copy(*key, password, binding_of(store_id_, id));
    if (!encrypted) return DbError::encryption(ENCRYPTION_FAILED);
    return std::move(*encrypted);
}

DbResult<void> Database::update_server_password(int32_t id, const std::string &password) {
    auto stored = local_password_copy(id, password);
    if (!stored) return std::move(stored).error();
    return store_server_password_copy(id, *stored);
}

DbResult<void> Database::store_server_password_copy(int32_t id, const std::string &copy) {
    return sql::guarded(
        [&] { sql::execute(*connection_, "UPDATE servers SET password = ?1 WHERE id = ?2", copy, id); });
}

DbResult<std::string> Database::get_server_password(int32_t id) {
    std::optional<SQLite::Statement> query;
    if (auto prepared =
            sql::guarded([&] { query.emplace(*connection_, "SELECT password FROM servers WHERE id = ?1"); });
        !prepared)
        return std::move(prepared).error();

    auto stored = sql::guarded([&]() -> std::string {
        query->bind(1, id);
        if (!query->executeStep() || !query->getColumn(0).isText()) return "";
        return query->getColumn(0).getString();
    });
    if (!stored) return std::string();
    return decrypt(id, *stored);
}

DbResult<LocalPassword> Database::read_local_password(int32_t id) {
    auto stored = sql::guarded([&]() -> std::string {
        SQLite::Statement query(*connection_, "SELECT password FROM servers WHERE id = ?1");
        query.bind(1, id);
        if (!query.executeStep()) throw DbError::no_row();
        return query.getColumn(0).isText() ? query.getColumn(0).getString() : std::string();
    });
    if (!stored) return std::move(stored).error();
    return LocalPassword{decrypt(id, *stored), security::local_copy_revision(*stored)};
}

}  // namespace db
