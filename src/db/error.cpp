/*
 * Builds the store's error values and turns them into words. The factories fill the code or the
 * column only for the kind that uses it and leave 0 and -1 elsewhere. From such a value, text()
 * makes the technical line, busy() tells contention from lasting failures, and cause() picks
 * plainer wording, falling back on text() for whatever it has no sentence for.
 */
#include "db/error.h"

#include <sqlite3.h>

namespace db {

DbError DbError::sqlite(int extended_code, std::string message) {
    return {Kind::Sqlite, extended_code, -1, std::move(message)};
}

DbError DbError::no_row() { return {Kind::NoRow, 0, -1, "Query returned no rows"}; }

DbError DbError::column_type(int column, std::string message) {
    return {Kind::ColumnType, 0, column, std::move(message)};
}

DbError DbError::invalid_query(std::string message) {
    return {Kind::InvalidQuery, 0, -1, std::move(message)};
}

DbError DbError::encryption(std::string message) { return {Kind::Encryption, 0, -1, std::move(message)}; }

DbError DbError::newer_schema(int version, int known) {
    return {Kind::NewerSchema, 0, -1,
            "The connection store was made by a newer version of Quintaris (schema version " +
                std::to_string(version) + "; this version knows up to " + std::to_string(known) +
                "). It is left untouched: use the newer version, or move the file aside to start afresh."};
}

std::string DbError::text() const {
    switch (kind) {
        case Kind::Sqlite:
            return message + " (SQLite code " + std::to_string(code) + ")";
        case Kind::ColumnType:
            return "Invalid column type at index " + std::to_string(column) + ": " + message;
        // These kinds carry a complete sentence in message, so nothing is added to it.
        case Kind::NoRow:
        case Kind::InvalidQuery:
        case Kind::Encryption:
        case Kind::NewerSchema:
            break;
    }
    return message;
}

bool DbError::busy() const {
    // An extended code keeps its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and
    // 517 & 0xff is 5, SQLITE_BUSY. Comparing the whole code would miss such variants.
    const int primary = code & 0xff;
    return kind == Kind::Sqlite && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

std::string DbError::cause() const {
    if (kind == Kind::NoRow) return "The entry no longer exists.";
    if (kind != Kind::Sqlite) return text();
    // SQLite refuses to write a file that is no longer at its path (renamed, deleted, or
    // replaced by another file): what is on disk there now is not what this run has open.
    if (code == SQLITE_READONLY_DBMOVED)
        return "The connection store file was moved or removed while Quintaris was running. Restart "
               "Quintaris to see what is on disk.";
    // The whole-code test above has to come first: SQLITE_READONLY_DBMOVED is 1032, whose low byte
    // is 8, so this switch would report it as plain SQLITE_READONLY.
    switch (code & 0xff) {
        case SQLITE_READONLY:
            return "The connection store is read-only.";
        case SQLITE_FULL:
            return "The disk is full.";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "The connection store is locked by another program.";
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return "Writing the connection store is not permitted.";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return "The connection store is damaged.";
        // Both codes stand for many different failures, so the technical text stays in the
        // sentence.
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            return "The connection store could not be written (" + text() + ").";
        default:
            return text();
    }
}

}  // namespace db
