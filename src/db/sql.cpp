/*
 * Turns SQLite values and exceptions into checked C++ values and DbError, and provides a
 * transaction that can nest. The strict column readers throw on an unexpected type; the optional
 * ones let NULL through first and then use the strict ones. A Transaction begins in its
 * constructor and is rolled back by its destructor unless commit() succeeded.
 */
#include "db/sql.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <limits>

namespace db::sql {
namespace {

const char *storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "INTEGER";
        case SQLITE_FLOAT:
            return "REAL";
        case SQLITE_TEXT:
            return "TEXT";
        case SQLITE_BLOB:
            return "BLOB";
        default:
            return "NULL";
    }
}

[[noreturn]] void wrong_type(SQLite::Statement &statement, int index, const char *wanted) {
    throw DbError::column_type(index, std::string("expected ") + wanted + ", found " +
                                          storage_class_name(statement.getColumn(index).getType()));
}

}  // namespace

DbError to_db_error(const std::exception &error) {
    if (const auto *sqlite = dynamic_cast<const SQLite::Exception *>(&error)) {
        int code = sqlite->getExtendedErrorCode();
        // SQLiteCpp sets the extended code to -1 when the exception was not made from a database
        // handle; the plain code is used then.
        if (code < 0) code = sqlite->getErrorCode();
        return DbError::sqlite(code, sqlite->what());
    }
    return DbError::sqlite(SQLITE_ERROR, error.what());
}

int64_t int_column(SQLite::Statement &statement, int index) {
    SQLite::Column column = statement.getColumn(index);
    // SQLite keeps a type with each value and converts on request: the text 'abc' would read as 0
    // without this check.
    if (column.getType() != SQLITE_INTEGER) wrong_type(statement, index, "INTEGER");
    return column.getInt64();
}

int32_t int32_column(SQLite::Statement &statement, int index) {
    int64_t value = int_column(statement, index);
    // 2147483648, one above the largest int32_t, is refused here; the cast below would turn it
    // negative.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw DbError::column_type(index, "integer " + std::to_string(value) + " out of 32-bit range");
    return int32_t(value);
}

std::optional<int64_t> optional_int_column(SQLite::Statement &statement, int index) {
    if (statement.getColumn(index).isNull()) return std::nullopt;
    return int_column(statement, index);
}

std::string text_column(SQLite::Statement &statement, int index) {
    SQLite::Column column = statement.getColumn(index);
    if (column.getType() != SQLITE_TEXT) wrong_type(statement, index, "TEXT");
    return column.getString();
}

std::optional<std::string> optional_text_column(SQLite::Statement &statement, int index) {
    if (statement.getColumn(index).isNull()) return std::nullopt;
    return text_column(statement, index);
}

int32_t last_insert_id(SQLite::Database &db) { return int32_t(db.getLastInsertRowid()); }

// SQLite switches autocommit off while a transaction is open, so 0 means inside one.
bool in_transaction(SQLite::Database &db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }

Transaction::Transaction(SQLite::Database &db, const char *begin) : db_(db), nested_(in_transaction(db)) {
    // Inside an open transaction `begin` is not used: a savepoint is set, and the outer
    // transaction still decides whether the work lasts.
    db_.exec(nested_ ? "SAVEPOINT quintaris_store_op" : begin);
}

Transaction::~Transaction() {
    if (done_) return;
    // The destructor may run while another exception is passing, and a second one leaving it would
    // end the program.
    try {
        if (nested_) {
            db_.exec("ROLLBACK TO quintaris_store_op");
            // ROLLBACK TO undoes the changes but keeps the savepoint; RELEASE removes it and the
            // outer transaction goes on.
            db_.exec("RELEASE quintaris_store_op");
        } else {
            db_.exec("ROLLBACK");
        }
    } catch (const std::exception &) {
        // A failed rollback leaves SQLite to end the transaction with the connection.
    }
}

void Transaction::commit() {
    db_.exec(nested_ ? "RELEASE quintaris_store_op" : "COMMIT");
    // Set only once the statement succeeded: if COMMIT throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace db::sql
