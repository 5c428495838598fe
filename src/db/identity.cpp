/*
 * Gives a connection store a lasting random identity the first time one is needed and reads it
 * back afterwards. The work runs inside sql::guarded, and an error it hands back becomes a logged
 * warning and an empty result, so callers have to cope with an empty identity.
 */
#include "db/identity.h"

#include <SQLiteCpp/Statement.h>
#include <sys/random.h>

#include <optional>

#include "common/log.h"
#include "db/sql.h"

namespace db {
namespace {

// A missing row, a value that is not text and an empty text all count as no identity.
std::optional<std::string> stored_identity(SQLite::Database &connection) {
    SQLite::Statement query(connection, "SELECT value FROM settings WHERE key = ?1");
    query.bind(1, STORE_ID_SETTING);
    if (!query.executeStep() || !query.getColumn(0).isText()) return std::nullopt;
    std::string value = query.getColumn(0).getString();
    if (value.empty()) return std::nullopt;
    return value;
}

std::string random_identity() {
    unsigned char bytes[16];
    // A short read counts as failure too, so no identity is made from partly filled bytes.
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        throw DbError::invalid_query("No random source for the store's identity");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    // High half first: the byte 0x3a gives "3a".
    for (unsigned char byte : bytes) {
        text += HEX[byte >> 4];
        text += HEX[byte & 0xf];
    }
    return text;
}

}  // namespace

std::string establish_identity(SQLite::Database &connection) {
    auto established = sql::guarded([&] {
        // An existing identity is returned without asking for the write lock, so a read-only store
        // can still give its own.
        if (auto known = stored_identity(connection)) return *known;
        sql::Transaction transaction(connection, "BEGIN IMMEDIATE");
        // Another connection may have stored an identity since the first look. BEGIN IMMEDIATE
        // keeps other writers out from here on, so this second look decides.
        if (auto known = stored_identity(connection)) return *known;
        const std::string made = random_identity();
        sql::execute(connection, "INSERT INTO settings (key, value) VALUES (?1, ?2)", STORE_ID_SETTING, made);
        SQLite::Statement count(connection, "SELECT COUNT(*) FROM servers");
        if (count.executeStep() && count.getColumn(0).getInt64() == 0)
            sql::execute(connection, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                         LEGACY_PASSWORDS_SETTING, LEGACY_PASSWORDS_ADOPTED);
        transaction.commit();
        return made;
    });
    if (established) return *established;
    common::log::get("db")->warn(
        "The connection store has no identity and none could be given to it ({}): its passwords stay out "
        "of the keyring",
        established.error().text());
    return {};
}

}  // namespace db
