#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "db/error.h"

// Statement helpers of the store's own modules. Inside `guarded` the helpers throw DbError;
// `guarded` turns every exception into a DbError value, so none leaves the module.
namespace db::sql {

DbError to_db_error(const std::exception &error);

template <class F>
auto guarded(F &&body) -> DbResult<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    try {
        if constexpr (std::is_void_v<T>) {
            body();
            return {};
        } else {
            return body();
        }
    } catch (const DbError &error) {
        return error;
    } catch (const std::exception &error) {
        return to_db_error(error);
    }
}

// Binds the arguments to ?1, ?2, ... in order.
template <class... Args>
void bind_all(SQLite::Statement &statement, Args &&...args) {
    int index = 0;
    (statement.bind(++index, std::forward<Args>(args)), ...);
}

// Prepares, binds and runs a statement that returns no rows; returns the changed row count.
template <class... Args>
int execute(SQLite::Database &db, const char *text, Args &&...args) {
    SQLite::Statement statement(db, text);
    bind_all(statement, std::forward<Args>(args)...);
    return statement.exec();
}

// Strict column readers: a value of another storage class is a ColumnType error.
int64_t int_column(SQLite::Statement &statement, int index);
int32_t int32_column(SQLite::Statement &statement, int index);
std::optional<int64_t> optional_int_column(SQLite::Statement &statement, int index);
std::string text_column(SQLite::Statement &statement, int index);
std::optional<std::string> optional_text_column(SQLite::Statement &statement, int index);

// The last inserted row id as a 32-bit id.
int32_t last_insert_id(SQLite::Database &db);

// Booleans are stored as 1 and 0.
inline int flag(bool value) { return value ? 1 : 0; }

// Whether a transaction is open on the connection: SQLite ends one itself when a statement fails
// on a full disk or an I/O error, and a statement run after that is a change of its own.
bool in_transaction(SQLite::Database &db);

// A transaction that rolls back unless committed. Inside an open transaction it becomes a
// savepoint, so store operations compose with callers that hold a transaction of their own.
class Transaction {
public:
    // `begin`: "BEGIN DEFERRED" or "BEGIN IMMEDIATE".
    Transaction(SQLite::Database &db, const char *begin);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    SQLite::Database &db_;
    bool nested_ = false;
    bool done_ = false;
};

}  // namespace db::sql
