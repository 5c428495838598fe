/*
 * Opens the connection store from many starting states, such as new, older, newer, damaged, locked
 * or half upgraded, and checks what each open returns and leaves on disk. The tests share a
 * fixture: store() gives the open store, raw() a plain SQLite connection to prepare or inspect the
 * same file, and store_.reset() closes the store so that the next store() opens it again. Order
 * matters throughout: a file is prepared and its connection usually closed before the open under
 * test. Where the result of the open is itself examined, db::Database::open() is called directly.
 */
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "db/schema.h"
#include "peers/log_capture.h"
#include "store_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> columns_of(SQLite::Database &db, const std::string &table) {
    std::vector<std::string> names;
    SQLite::Statement info(db, "PRAGMA table_info(" + table + ")");
    while (info.executeStep()) names.push_back(info.getColumn(1).getString());
    return names;
}

// Finds the files an open has moved aside by their name prefix. The directory must exist, or the
// iterator throws, and the order of the result is not defined, so callers index it only after
// checking that it holds one file.
std::vector<fs::path> quarantined_files(const fs::path &dir) {
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("rdp_state.db.corrupt-"))
            found.push_back(entry.path());
    return found;
}

void write_file(const fs::path &path, const std::string &bytes) {
    // A test may write the file before any open has created the data directory.
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the next open. An existing file is cut to nothing first, so no old content remains after the
    // new.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The tables of a version 1 store, as the oldest releases left them.
void create_v1_store(SQLite::Database &db) {
    // Here level holds the depth of a row, while parent_id and position exist but keep their
    // defaults unless a test sets them. The resolution_scale and protocol columns of the current
    // schema are absent.
    db.exec(
        "CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, is_folder INTEGER "
        "NOT NULL, is_expanded INTEGER NOT NULL, level INTEGER NOT NULL, ip TEXT DEFAULT '', username TEXT "
        "DEFAULT '', resolution TEXT DEFAULT 'Adaptive', parent_id INTEGER DEFAULT -1, position INTEGER "
        "DEFAULT 0, port TEXT DEFAULT '3389', password TEXT DEFAULT '', enable_clipboard INTEGER DEFAULT 1, "
        "enable_audio INTEGER DEFAULT 1, enable_microphone INTEGER DEFAULT 0, security_protocol TEXT DEFAULT "
        "'Auto', quality TEXT DEFAULT 'Medium')");
    db.exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    // The version number decides which upgrade steps an open runs, so it has to match the tables
    // made above.
    db.exec("PRAGMA user_version = 1");
}

using Placement = std::tuple<int, int, int>;  // id, parent_id, position

std::vector<Placement> placements(SQLite::Database &db) {
    std::vector<Placement> rows;
    // A fixed order by id lets tests compare the whole list; a parent_id of -1 means the top
    // level.
    SQLite::Statement query(db, "SELECT id, parent_id, position FROM servers ORDER BY id");
    while (query.executeStep()) rows.emplace_back(query.getColumn(0), query.getColumn(1), query.getColumn(2));
    return rows;
}

TEST_F(StoreTest, NewStoreReachesTheCurrentSchemaWithEveryTableAndColumn) {
    store();
    auto db = raw();
    EXPECT_EQ(user_version(), db::SCHEMA_VERSION);
    // The order is compared as well: the columns that version 1 lacks stand at the end.
    EXPECT_EQ(columns_of(db, "servers"),
              (std::vector<std::string>{"id", "name", "is_folder", "is_expanded", "level", "ip", "username",
                                        "resolution", "parent_id", "position", "port", "password",
                                        "enable_clipboard", "enable_audio", "enable_microphone",
                                        "security_protocol", "quality", "resolution_scale", "protocol"}));
    EXPECT_EQ(columns_of(db, "settings"), (std::vector<std::string>{"key", "value"}));
    EXPECT_EQ(columns_of(db, "server_shares"),
              (std::vector<std::string>{"server_id", "local_path", "drive_label", "read_only", "enabled"}));
    EXPECT_EQ(columns_of(db, "server_ssh"),
              (std::vector<std::string>{"server_id", "identity_file", "jump_host", "keepalive_secs",
                                        "forward_agent"}));
    EXPECT_EQ(columns_of(db, "server_vnc"),
              (std::vector<std::string>{"server_id", "security_mode", "view_only", "shared_session",
                                        "color_depth"}));
}

TEST_F(StoreTest, ReopeningKeepsRowsAndRunsNoStep) {
    int32_t id = must(store().add_server("kept", -1));
    // Closes the store, so that the next store() call opens the existing file again and does not
    // reuse the connection.
    store_.reset();
    auto nodes = must(store().get_all_nodes());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, id);
    EXPECT_TRUE(quarantined_files(data_dir()).empty());
    EXPECT_EQ(store().moved_aside_to(), std::nullopt);
}

TEST_F(StoreTest, NewerSchemaIsRefusedAndNeverWritten) {
    {
        // The inner scope closes this connection before the file's time is read, so its own writes
        // cannot be mistaken for writes of the refused open.
        auto db = raw();
        db.exec("CREATE TABLE future (x)");
        db.exec("PRAGMA user_version = 9");
    }
    const auto written = fs::last_write_time(store_file());
    auto opened = db::Database::open();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().joined(),
              "The connection store was made by a newer version of Quintaris (schema version 9; this version "
              "knows up to 7). It is left untouched: use the newer version, or move the file aside to start "
              "afresh.");
    EXPECT_EQ(fs::last_write_time(store_file()), written);
    auto db = raw();
    EXPECT_EQ(user_version(), 9);
    // Had an upgrade step run before the version check, the servers table would exist by now.
    EXPECT_FALSE(db.tableExists("servers"));
}

// Only the user may read the store: the data directory and the file are private, also when an
// earlier release left them readable by everyone.
TEST_F(StoreTest, TheStoreAndItsDirectoryAreTheUsersAlone) {
    // The mask keeps the nine read, write and execute bits, so that a set-group-ID bit inherited
    // from a parent directory does not upset the comparison.
    auto mode = [](const fs::path &path) { return fs::status(path).permissions() & fs::perms::all; };
    store();
    EXPECT_EQ(mode(data_dir()), fs::perms::owner_all);
    EXPECT_EQ(mode(store_file()), fs::perms::owner_read | fs::perms::owner_write);

    store_.reset();
    // Loosens the directory to 0755 and the file to 0644 while the store is closed; the next open
    // has to tighten both again.
    fs::permissions(data_dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(store_file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
    store();
    EXPECT_EQ(mode(data_dir()), fs::perms::owner_all);
    EXPECT_EQ(mode(store_file()), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StoreTest, LegacyLevelsAreRebuiltIntoATree) {
    {
        auto db = raw();
        create_v1_store(db);
        // Only the levels 0, 1, 2, 1, 0 describe the tree; parent_id is left at its default of -1
        // in every row.
        for (auto [id, level] : {std::pair{1, 0}, {2, 1}, {3, 2}, {4, 1}, {5, 0}})
            db.exec("INSERT INTO servers (id, name, is_folder, is_expanded, level) VALUES (" +
                    std::to_string(id) + ", 'n', 1, 0, " + std::to_string(level) + ")");
    }
    store();
    auto db = raw();
    // Read in id order, row 2 goes under 1 and row 3 under 2. Row 4 is back at level 1, so it is
    // the second child of 1 with position 1, and row 5 is the second top-level entry, also with
    // position 1.
    EXPECT_EQ(placements(db),
              (std::vector<Placement>{{1, -1, 0}, {2, 1, 0}, {3, 2, 0}, {4, 1, 1}, {5, -1, 1}}));
    EXPECT_EQ(user_version(), db::SCHEMA_VERSION);
}

TEST_F(StoreTest, LegacyStoreThatIsPlacedOrFlatKeepsItsParents) {
    struct Case {
        const char *name;
        const char *rows;
        std::vector<Placement> expected;
    };
    // The values are id, level, parent_id and position. In the first case one row with a parent is
    // enough to leave the whole table alone: row 3 stays at the top despite its level of 2. In the
    // second there is no depth to rebuild from, and even the equal positions 3 and 3 are kept.
    const Case cases[] = {
        {"already placed", "(1, 0, -1, 0), (2, 1, 1, 5), (3, 2, -1, 7)", {{1, -1, 0}, {2, 1, 5}, {3, -1, 7}}},
        {"no level above 0", "(1, 0, -1, 3), (2, 0, -1, 3)", {{1, -1, 3}, {2, -1, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a file of its own, and the store must be closed before that file is
        // removed. On the first pass there is nothing to remove, which fs::remove reports without
        // an error.
        store_.reset();
        fs::remove(store_file());
        {
            auto db = raw();
            create_v1_store(db);
            // SQLite names the columns of a VALUES list column1, column2 and so on, which lets the
            // SELECT add the required columns that are the same for every row.
            db.exec(std::string(
                        "INSERT INTO servers (id, level, parent_id, position, name, is_folder, is_expanded) "
                        "SELECT column1, column2, column3, column4, 'n', 1, 0 FROM (VALUES ") +
                    c.rows + ")");
        }
        store();
        auto db = raw();
        EXPECT_EQ(placements(db), c.expected);
    }
}

TEST_F(StoreTest, DamagedFilesAreMovedAsideAndReplaced) {
    struct Case {
        const char *name;
        std::string bytes;
    };
    std::string truncated;
    {
        // A real store with enough rows to span several pages, cut in the middle.
        store().connection().exec("BEGIN");
        // The names alone take 300 * 200 = 60000 bytes, far more than one page. The surrounding
        // transaction spares a commit for each row.
        for (int i = 0; i < 300; ++i) must(store().add_server(std::string(200, 'x'), -1));
        store().connection().exec("COMMIT");
        store_.reset();
        std::ifstream in(store_file(), std::ios::binary);
        truncated.assign(std::istreambuf_iterator<char>(in), {});
        // The first half still begins with a valid SQLite header, so this damage can only be found
        // by looking beyond it, unlike that of the other two cases.
        truncated.resize(truncated.size() / 2);
        fs::remove(store_file());
    }
    const Case cases[] = {
        {"text file", "this is not a database, just some notes\n"},
        {"random header", std::string(4096, '\x5a')},
        {"truncated store", truncated},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store_.reset();
        // Clears what the previous case left behind, so that exactly one moved file can be
        // expected below.
        for (const auto &old : quarantined_files(data_dir())) fs::remove(old);
        write_file(store_file(), c.bytes);

        auto before = std::chrono::system_clock::now();
        // The capture has to exist before the open, or the line about the corrupt file would be
        // missed.
        peers::LogCapture log;
        auto opened = db::Database::open();
        ASSERT_TRUE(opened.ok());
        EXPECT_TRUE(log.contains("error Database at " + store_file().string() + " appears corrupt ("))
            << testing::PrintToString(log.lines());
        auto moved = quarantined_files(data_dir());
        ASSERT_EQ(moved.size(), 1u);
        std::ifstream in(moved[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes)
            << "the damaged file is kept as it was";
        // The part of the name after the prefix begins with the time of the move in Unix seconds.
        long long seconds =
            std::stoll(moved[0].filename().string().substr(std::string("rdp_state.db.corrupt-").size()));
        long long now = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
        // The clock was read before the open, so the name may carry a slightly later second; the
        // tolerance allows for that.
        EXPECT_NEAR(double(seconds), double(now), 2.0);
        EXPECT_EQ(opened->moved_aside_to(), moved[0]) << "the open tells where the damaged file went";
        EXPECT_TRUE(must(opened->get_all_nodes()).empty());
    }
}

TEST_F(StoreTest, QuarantineNeverReplacesAnEarlierQuarantinedFile) {
    write_file(store_file(), "first damaged file");
    ASSERT_TRUE(db::Database::open().ok());
    // The first open left a fresh store at this path, and its connection closed with the temporary
    // result. Damaging it again at once makes it likely that both moves fall within the same
    // second, when a name built from the time alone would clash.
    write_file(store_file(), "second damaged file");
    ASSERT_TRUE(db::Database::open().ok());
    EXPECT_EQ(quarantined_files(data_dir()).size(), 2u);
}

TEST_F(StoreTest, ZeroByteFilePassesTheCheckAndIsInitialised) {
    // SQLite takes an empty file for a new database with version 0, so it is set up in place and
    // not moved aside.
    write_file(store_file(), "");
    store();
    EXPECT_TRUE(quarantined_files(data_dir()).empty());
    EXPECT_EQ(user_version(), db::SCHEMA_VERSION);
}

TEST_F(StoreTest, FileLockedByAnotherConnectionIsNeitherMovedNorOpened) {
    int32_t id = must(store().add_folder("keep me", -1));
    store_.reset();
    auto other = raw();
    // The exclusive lock is taken at once, so the open below cannot read the file. That must not
    // be mistaken for damage, since moving the file would pull it away from the connection using
    // it.
    other.exec("BEGIN EXCLUSIVE");
    other.exec("UPDATE servers SET name = 'locked' WHERE id = " + std::to_string(id));

    auto opened = db::Database::open();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message(), "Failed to open the database at " + store_file().string());
    EXPECT_NE(opened.error().joined().find("locked"), std::string::npos) << opened.error().joined();
    EXPECT_TRUE(quarantined_files(data_dir()).empty());

    other.exec("ROLLBACK");
    auto nodes = must(store().get_all_nodes());
    ASSERT_EQ(nodes.size(), 1u);
    // The rollback undid the name 'locked', so the original name shows that the refused open cost
    // no data.
    EXPECT_EQ(nodes[0].name, "keep me");
}

TEST_F(StoreTest, DataDirectoryThatCannotBeCreatedFailsWithItsCause) {
    // A plain file takes the place of the data home, so no directory can be created beneath it.
    write_file(dir_.path() / "plain-file", "x");
    ::setenv("XDG_DATA_HOME", (dir_.path() / "plain-file").c_str(), 1);
    auto opened = db::Database::open();
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message(), "Failed to create app data directory");
    // The chain holds the message above and the underlying cause.
    EXPECT_EQ(opened.error().chain().size(), 2u);
}

TEST_F(StoreTest, FailedStepKeepsTheLastCommittedVersion) {
    {
        auto db = raw();
        create_v1_store(db);
        // Marks the store as being at version 2, so the open begins with step 3, the one made to
        // fail.
        db.exec("PRAGMA user_version = 2");
        // An index that takes the name of step 3's table makes that step fail.
        db.exec("CREATE INDEX server_shares ON servers(name)");
        db.exec("INSERT INTO servers (name, is_folder, is_expanded, level) VALUES ('kept', 0, 0, 1)");
    }
    auto opened = db::Database::open();
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().message().find("server_shares"), std::string::npos) << opened.error().message();
    auto db = raw();
    EXPECT_EQ(user_version(), 2);
    // Tables and indexes share one set of names in SQLite, so the query asks for the type too;
    // otherwise the blocking index would be counted.
    EXPECT_EQ(
        db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'server_shares'")
            .getInt(),
        0);
    EXPECT_EQ(db.execAndGet("SELECT name FROM servers").getString(), "kept");
    EXPECT_TRUE(quarantined_files(data_dir()).empty());

    // With the obstacle gone, the same file upgrades to the end, so the failed attempt left it in
    // a state from which the steps can resume.
    db.exec("DROP INDEX server_shares");
    store();
    EXPECT_EQ(user_version(), db::SCHEMA_VERSION);
}

TEST_F(StoreTest, ColumnNamesMatchExactly) {
    auto db = raw();
    db.exec(
        "CREATE TABLE servers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, is_folder INTEGER NOT NULL, "
        "is_expanded INTEGER NOT NULL, level INTEGER NOT NULL, IP TEXT)");
    ASSERT_TRUE(db::add_column_if_missing(db, "IP", "TEXT").ok()) << "an existing column is left alone";
    // The presence check is exact, so "ip" is not found beside "IP" and the column is added;
    // SQLite ignores case in column names and answers with an error.
    auto added = db::add_column_if_missing(db, "ip", "TEXT DEFAULT ''");
    ASSERT_FALSE(added.ok())
        << "a name differing only in case is not present, and SQLite refuses the duplicate";
    EXPECT_EQ(added.error().kind, db::DbError::Kind::Sqlite);
    EXPECT_NE(added.error().message.find("duplicate column name"), std::string::npos);
}

TEST_F(StoreTest, SideRowsFollowTheirConnection) {
    int32_t id = must(store().add_server("rdp", -1));
    must(store().save_server_share(id, "/srv/share", "Shared", true, true));
    must(store().update_ssh_details(id, {}));
    must(store().update_vnc_details(id, {}));
    // The delete goes through the store's own connection because SQLite enforces foreign keys per
    // connection, and another one might leave the side rows behind.
    store().connection().exec("DELETE FROM servers WHERE id = " + std::to_string(id));
    for (const char *table : {"server_shares", "server_ssh", "server_vnc"})
        EXPECT_EQ(store().connection().execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt(), 0)
            << table;

    // No connection has this id, so the foreign key must refuse the share.
    auto orphan = store().save_server_share(id + 100, "/srv", "Shared", true, true);
    ASSERT_FALSE(orphan.ok());
    EXPECT_EQ(orphan.error().kind, db::DbError::Kind::Sqlite);
    // This is SQLite's extended result code, which tells a foreign key failure from other broken
    // constraints.
    EXPECT_EQ(orphan.error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
}

}  // namespace
