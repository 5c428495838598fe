/*
 * Reads the id, address and user name of the connections for searching, leaving folders out.
 */
#include <SQLiteCpp/Statement.h>

#include "db/database.h"
#include "db/sql.h"

namespace db {

DbResult<std::vector<SearchFields>> Database::get_search_fields() {
    return sql::guarded([&] {
        std::vector<SearchFields> fields;
        SQLite::Statement query(*connection_,
                                "SELECT id, ip, username FROM servers WHERE is_folder IS NOT 1");
        // NULL or non-text values become "", whereas an id that is no 32-bit integer fails the
        // whole call.
        auto text = [&](int index) {
            return query.getColumn(index).isText() ? query.getColumn(index).getString() : std::string();
        };
        while (query.executeStep()) fields.push_back({sql::int32_column(query, 0), text(1), text(2)});
        return fields;
    });
}

}  // namespace db
