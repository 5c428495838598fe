#pragma once

#include <SQLiteCpp/Database.h>

#include <string>

// The connection store's own identity, kept in its settings table.
namespace db {

inline constexpr const char *STORE_ID_SETTING = "store_id";
// "adopted" once nothing is left to take over of the passwords saved before secret-service
// entries carried their store.
inline constexpr const char *LEGACY_PASSWORDS_SETTING = "legacy_passwords";
inline constexpr const char *LEGACY_PASSWORDS_ADOPTED = "adopted";

// The store's identity, made at its first open: 32 random hexadecimal digits, in the same
// transaction that marks a store which starts empty as having no passwords to take over. Empty
// when there is none and none can be written (a read-only store).
std::string establish_identity(SQLite::Database &connection);

}  // namespace db
