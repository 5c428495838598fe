#include <SQLiteCpp/Statement.h>

#include "db/database.h"
#include "db/sql.h"
#include "security/local_cipher.h"
#include "security/local_key.h"
#include "security/secrets.h"

namespace db {
namespace {

constexpr const char *ENCRYPTION_FAILED = "Local credential encryption failed (unable to load or create key)";

}  // namespace

DbResult<std::string> local_password_copy(const std::string &password) {
    if (password.empty()) return std::string();
    auto key = security::load_or_create_key();
    if (!key) return DbError::encryption(ENCRYPTION_FAILED);
    auto encrypted = security::encrypt_local_copy(*key, password);
    if (!encrypted) return DbError::encryption(ENCRYPTION_FAILED);
    return std::move(*encrypted);
}

DbResult<void> Database::update_server_password(int32_t id, const std::string &password) {
    auto stored = local_password_copy(password);
    if (!stored) return std::move(stored).error();
    return sql::guarded(
        [&] { sql::execute(*connection_, "UPDATE servers SET password = ?1 WHERE id = ?2", *stored, id); });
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
    if (!stored || stored->empty()) return std::string();
    auto key = security::load_or_create_key();
    if (!key) return std::string();
    return security::decrypt_local_copy(*key, *stored).value_or("");
}

}  // namespace db
