#pragma once

#include <SQLiteCpp/Database.h>

#include <string>

#include "db/error.h"

// Schema steps of the connection store; each step runs in its own immediate transaction.
namespace db {

// Brings the schema from its user_version to SCHEMA_VERSION; committed steps stay committed. A
// store of a newer version (user_version above SCHEMA_VERSION) is refused with NewerSchema and
// nothing is written.
DbResult<void> run_migrations(SQLite::Database &connection);

// Step 2: rebuilds parent_id and position from the legacy level column of the oldest stores.
DbResult<void> migrate_v2_reconstruct_hierarchy(SQLite::Database &connection);

// Adds a column to `servers` unless a column of exactly that name exists.
DbResult<void> add_column_if_missing(SQLite::Database &connection, const std::string &column,
                                     const std::string &declaration);

}  // namespace db
