#pragma once

#include "backup_test_support.h"
#include "db/transfer/store_transfer.h"
#include "store_fixture.h"

#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>

// The store's backup tests: a store in a private data directory, a second empty one, and the rows
// of the tables a backup touches.
namespace backup_test {

inline const db::transfer::ShareCheck ACCEPT_ALL = [](const std::string &, const std::string &, bool) {
    return true;
};
// Stands in for the shared-folder rules where a test needs a refusal: labels of 1 to 31 characters.
inline const db::transfer::ShareCheck LABEL_RULE = [](const std::string &, const std::string &label, bool) {
    return !label.empty() && label.size() <= 31;
};

// Every row of the four tables the backup touches, as one text.
inline std::string dump_tables(SQLite::Database &db) {
    std::string out;
    for (const char *table : {"servers", "server_ssh", "server_vnc", "server_shares"}) {
        SQLite::Statement query(db, std::string("SELECT * FROM ") + table + " ORDER BY 1");
        out += table;
        out += ":\n";
        while (query.executeStep()) {
            for (int i = 0; i < query.getColumnCount(); ++i) {
                out += query.getColumn(i).isNull() ? "NULL" : query.getColumn(i).getString();
                out += '|';
            }
            out += '\n';
        }
    }
    return out;
}

inline const db::transfer::BackupItem *find_item(const db::transfer::Backup &backup,
                                                 const std::string &name) {
    for (const db::transfer::BackupItem &item : backup.items)
        if (item.name == name) return &item;
    return nullptr;
}

class BackupStoreTest : public StoreTest {
protected:
    int32_t add_folder(const std::string &name, int32_t parent = -1) {
        return must(store().add_folder(name, parent));
    }
    int32_t add_server(const std::string &name, int32_t parent = -1, const std::string &protocol = "RDP") {
        return must(store().add_server_with_protocol(name, parent, protocol));
    }
    void exec(const std::string &sql) { store().connection().exec(sql); }

    // A column of the one `servers` row with that name.
    std::string column(const std::string &name, const std::string &col) {
        SQLite::Statement q(store().connection(), "SELECT " + col + " FROM servers WHERE name = ?1");
        q.bind(1, name);
        if (!q.executeStep()) return "<no row>";
        return q.getColumn(0).isNull() ? "NULL" : q.getColumn(0).getString();
    }
    std::string side(const std::string &table, const std::string &col, const std::string &name) {
        SQLite::Statement q(store().connection(),
                            "SELECT t." + col + " FROM " + table +
                                " t JOIN servers s ON s.id = t.server_id WHERE s.name = ?1");
        q.bind(1, name);
        if (!q.executeStep()) return "<no row>";
        return q.getColumn(0).getString();
    }

    // Points the process at a second, empty data directory and opens a store there.
    db::Database &fresh_store() {
        ::setenv("XDG_DATA_HOME", second_dir_.path().c_str(), 1);
        auto opened = db::Database::open();
        if (!opened) ADD_FAILURE() << opened.error().joined();
        second_.emplace(std::move(opened).value());
        return *second_;
    }

    peers::TempDir second_dir_;
    std::optional<db::Database> second_;
};

}  // namespace backup_test
