/*
 * Holds the table definitions and the ordered steps that turn an empty or older database into the
 * current layout. run_migrations reads user_version and hands each later step to run_step, which
 * commits the step's changes together with its number. A run that fails halfway therefore resumes
 * at the step that failed. The first error ends the run and is returned.
 */
#include "db/schema.h"

#include <SQLiteCpp/Statement.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/sql.h"

namespace db {
namespace {

// IF NOT EXISTS leaves an existing table as it is, whatever columns it has; that is why step_1
// adds the remaining columns one by one.
constexpr const char *CREATE_SERVERS =
    "CREATE TABLE IF NOT EXISTS servers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "is_folder INTEGER NOT NULL, is_expanded INTEGER NOT NULL, level INTEGER NOT NULL)";
constexpr const char *CREATE_SETTINGS =
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)";
constexpr const char *CREATE_SERVER_SHARES =
    "CREATE TABLE IF NOT EXISTS server_shares (server_id INTEGER PRIMARY KEY REFERENCES servers(id) "
    "ON DELETE CASCADE, local_path TEXT NOT NULL, drive_label TEXT NOT NULL DEFAULT 'Shared', "
    "read_only INTEGER NOT NULL DEFAULT 1, enabled INTEGER NOT NULL DEFAULT 0)";
constexpr const char *CREATE_SERVER_SSH =
    "CREATE TABLE IF NOT EXISTS server_ssh (server_id INTEGER PRIMARY KEY REFERENCES servers(id) "
    "ON DELETE CASCADE, identity_file TEXT NOT NULL DEFAULT '', jump_host TEXT NOT NULL DEFAULT '', "
    "keepalive_secs INTEGER NOT NULL DEFAULT 30, forward_agent INTEGER NOT NULL DEFAULT 0)";
constexpr const char *CREATE_SERVER_VNC =
    "CREATE TABLE IF NOT EXISTS server_vnc (server_id INTEGER PRIMARY KEY REFERENCES servers(id) "
    "ON DELETE CASCADE, security_mode TEXT NOT NULL DEFAULT 'TLS', view_only INTEGER NOT NULL "
    "DEFAULT 0, shared_session INTEGER NOT NULL DEFAULT 1, color_depth TEXT NOT NULL DEFAULT "
    "'TrueColor')";

// SQLite gives rows that already exist the default of an added column. The -1 of parent_id means
// top level, and step 2 takes it as "not placed yet".
const std::pair<const char *, const char *> STEP_1_COLUMNS[] = {
    {"ip", "TEXT DEFAULT ''"},
    {"username", "TEXT DEFAULT ''"},
    {"resolution", "TEXT DEFAULT 'Adaptive'"},
    {"parent_id", "INTEGER DEFAULT -1"},
    {"position", "INTEGER DEFAULT 0"},
    {"port", "TEXT DEFAULT '3389'"},
    {"password", "TEXT DEFAULT ''"},
    {"enable_clipboard", "INTEGER DEFAULT 1"},
    {"enable_audio", "INTEGER DEFAULT 1"},
    {"enable_microphone", "INTEGER DEFAULT 0"},
    {"security_protocol", "TEXT DEFAULT 'Auto'"},
    {"quality", "TEXT DEFAULT 'Medium'"},
};

DbResult<void> exec(SQLite::Database &connection, const char *text) {
    return sql::guarded([&] { connection.exec(text); });
}

DbResult<void> step_1(SQLite::Database &connection) {
    if (auto done = exec(connection, CREATE_SERVERS); !done) return done;
    if (auto done = exec(connection, CREATE_SETTINGS); !done) return done;
    for (const auto &[column, declaration] : STEP_1_COLUMNS)
        if (auto done = add_column_if_missing(connection, column, declaration); !done) return done;
    return {};
}

DbResult<void> step_4(SQLite::Database &connection) {
    return add_column_if_missing(connection, "resolution_scale", "TEXT DEFAULT '100%'");
}

DbResult<void> step_5(SQLite::Database &connection) {
    if (auto done = add_column_if_missing(connection, "protocol", "TEXT DEFAULT 'RDP'"); !done) return done;
    return exec(connection, CREATE_SERVER_SSH);
}

using Step = std::function<DbResult<void>(SQLite::Database &)>;

const std::vector<Step> &steps() {
    // The position is the version: entry 0 leads to version 1, entry 4 to version 5. New steps go
    // at the end, since stores remember only the number. The last entry changes no table and only
    // raises the version.
    static const std::vector<Step> STEPS = {
        step_1,
        migrate_v2_reconstruct_hierarchy,
        [](SQLite::Database &c) { return exec(c, CREATE_SERVER_SHARES); },
        step_4,
        step_5,
        [](SQLite::Database &c) { return exec(c, CREATE_SERVER_VNC); },
        [](SQLite::Database &) { return DbResult<void>(); },
    };
    return STEPS;
}

// One step as one unit: BEGIN IMMEDIATE, its statements, the version, COMMIT.
DbResult<void> run_step(SQLite::Database &connection, int number, const Step &step) {
    // IMMEDIATE takes the write lock at once, so another writer stops the step here and not
    // halfway through its statements.
    if (auto begun = exec(connection, "BEGIN IMMEDIATE"); !begun) return begun;
    DbResult<void> done = step(connection);
    if (done) {
        std::string version = "PRAGMA user_version = " + std::to_string(number) + ";";
        done = exec(connection, version.c_str());
    }
    if (!done) {
        // If the rollback fails as well, its error is returned in place of the step's own.
        if (auto rolled_back = exec(connection, "ROLLBACK"); !rolled_back) return rolled_back;
        return done;
    }
    return exec(connection, "COMMIT");
}

}  // namespace

DbResult<void> run_migrations(SQLite::Database &connection) {
    auto version = sql::guarded([&] {
        SQLite::Statement query(connection, "PRAGMA user_version");
        if (!query.executeStep()) throw DbError::no_row();
        return sql::int32_column(query, 0);
    });
    if (!version) return std::move(version).error();
    if (*version > SCHEMA_VERSION) return DbError::newer_schema(*version, SCHEMA_VERSION);
    // A new database has user_version 0 and starts at step 1; one at version 3 starts at step 4.
    int first = *version < 1 ? 1 : *version + 1;
    // The index is not checked, so the list must hold at least SCHEMA_VERSION steps.
    for (int number = first; number <= SCHEMA_VERSION; ++number)
        if (auto done = run_step(connection, number, steps()[size_t(number - 1)]); !done) return done;
    return {};
}

DbResult<void> migrate_v2_reconstruct_hierarchy(SQLite::Database &connection) {
    return sql::guarded([&] {
        auto count = [&](const char *text) {
            SQLite::Statement query(connection, text);
            if (!query.executeStep()) throw DbError::no_row();
            return sql::int_column(query, 0);
        };
        int64_t legacy = count("SELECT COUNT(*) FROM servers WHERE level > 0");
        int64_t placed = count("SELECT COUNT(*) FROM servers WHERE parent_id != -1");
        // One row with a parent shows that the hierarchy exists already, and rebuilding would
        // overwrite it. Without a level above 0 the store is flat and the column defaults suffice.
        if (placed != 0 || legacy < 1) return;

        std::vector<std::pair<int32_t, int64_t>> rows;
        // Order by id matters: the nearest earlier row with a lower level becomes the parent. All
        // rows are read before the first UPDATE, so that no SELECT runs over a changing table.
        SQLite::Statement query(connection, "SELECT id, level FROM servers ORDER BY id");
        while (query.executeStep()) rows.emplace_back(sql::int32_column(query, 0), sql::int_column(query, 1));

        std::vector<std::pair<int32_t, int64_t>> stack;
        std::map<int32_t, int32_t> next_position;
        // The stack holds the path from the top level to the previous row. Example: ids 1 to 4
        // with levels 0, 1, 1, 0. Row 1 goes to the top at position 0, row 2 under 1 at position
        // 0. Row 3 pops 2 and lands under 1 at position 1; row 4 pops 3 and 1 and is at the top,
        // position 1.
        for (const auto &[id, level] : rows) {
            while (!stack.empty() && stack.back().second >= level) stack.pop_back();
            int32_t parent = stack.empty() ? -1 : stack.back().first;
            // A parent not seen before starts at 0, as the map creates its counter with that
            // value.
            int32_t position = next_position[parent]++;
            sql::execute(connection, "UPDATE servers SET parent_id = ?1, position = ?2 WHERE id = ?3", parent,
                         position, id);
            stack.emplace_back(id, level);
        }
    });
}

DbResult<void> add_column_if_missing(SQLite::Database &connection, const std::string &column,
                                     const std::string &declaration) {
    return sql::guarded([&] {
        SQLite::Statement info(connection, "PRAGMA table_info(servers)");
        while (info.executeStep())
            if (sql::text_column(info, 1) == column) return;
        // Names and declarations cannot be bound as parameters, so both become part of the
        // statement; pass constants of the program, as the steps here do.
        connection.exec("ALTER TABLE servers ADD COLUMN " + column + " " + declaration);
    });
}

}  // namespace db
