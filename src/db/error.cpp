#include "db/error.h"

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

std::string DbError::text() const {
    switch (kind) {
        case Kind::Sqlite:
            return message + " (SQLite code " + std::to_string(code) + ")";
        case Kind::ColumnType:
            return "Invalid column type at index " + std::to_string(column) + ": " + message;
        case Kind::NoRow:
        case Kind::InvalidQuery:
        case Kind::Encryption:
            break;
    }
    return message;
}

}  // namespace db
