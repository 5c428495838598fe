#pragma once

#include <string>

#include "common/result.h"

namespace db {

// Why a store operation failed.
struct DbError {
    enum class Kind {
        Sqlite,        // a statement failed to prepare, bind or run
        NoRow,         // a query that must return one row returned none
        ColumnType,    // a column value cannot be read as the needed type
        InvalidQuery,  // the request itself is refused (or the stored tree is damaged)
        Encryption,    // the local password copy could not be encrypted
        NewerSchema,   // the store was made by a newer version of the program
    };

    Kind kind = Kind::Sqlite;
    int code = 0;     // Sqlite: SQLite's extended result code
    int column = -1;  // ColumnType: the column index
    std::string message;

    static DbError sqlite(int extended_code, std::string message);
    static DbError no_row();
    static DbError column_type(int column, std::string message);
    static DbError invalid_query(std::string message);
    static DbError encryption(std::string message);
    static DbError newer_schema(int version, int known);

    // A readable one-line description for logs and dialogs.
    std::string text() const;
    // The cause in words a user can act on ("The connection store is read-only.", "The disk is
    // full.", "... locked by another program.", "The entry no longer exists.", "... moved or
    // removed while Quintaris was running..."), else text().
    std::string cause() const;
    common::Error to_error() const { return common::Error(text()); }
    // Another connection holds the store for now (busy or locked): asking again later may work.
    bool busy() const;
};

template <class T>
using DbResult = common::Result<T, DbError>;

}  // namespace db
