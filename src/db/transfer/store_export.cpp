#include "common/log.h"
#include "db/sql.h"
#include "db/transfer/store_transfer.h"
#include "db/transfer/utc_date.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

namespace db::transfer {
namespace {

struct Row {
    int32_t id = 0;
    int32_t parent_id = -1;
    BackupItem item;
};

// Switch columns: true only for a stored 1; NULL gives the column's default.
bool flag_column(SQLite::Statement &statement, int index, bool when_null) {
    auto value = sql::optional_int_column(statement, index);
    return value ? *value == 1 : when_null;
}

std::string text_or_empty(SQLite::Statement &statement, int index) {
    return sql::optional_text_column(statement, index).value_or("");
}

DbResult<std::vector<Row>> read_rows(SQLite::Database &connection) {
    return sql::guarded([&] {
        SQLite::Statement query(
            connection,
            "SELECT id, parent_id, position, name, is_folder, is_expanded, ip, port, username, "
            "resolution, resolution_scale, enable_clipboard, enable_audio, enable_microphone, "
            "security_protocol, quality, protocol FROM servers "
            "ORDER BY parent_id ASC, position ASC, id ASC");
        std::vector<Row> rows;
        while (query.executeStep()) {
            Row row;
            row.id = sql::int32_column(query, 0);
            row.parent_id = sql::int32_column(query, 1);
            BackupItem &item = row.item;
            item.position = sql::int32_column(query, 2);
            item.name = sql::text_column(query, 3);
            item.is_folder = sql::int_column(query, 4) == 1;
            item.expanded = sql::int_column(query, 5) == 1;
            item.ip = text_or_empty(query, 6);
            item.port = text_or_empty(query, 7);
            item.username = text_or_empty(query, 8);
            item.resolution = text_or_empty(query, 9);
            item.resolution_scale = text_or_empty(query, 10);
            item.enable_clipboard = flag_column(query, 11, true);
            item.enable_audio = flag_column(query, 12, true);
            item.enable_microphone = flag_column(query, 13, false);
            item.security_protocol = text_or_empty(query, 14);
            item.quality = text_or_empty(query, 15);
            item.protocol = sql::optional_text_column(query, 16).value_or("RDP");
            rows.push_back(std::move(row));
        }
        return rows;
    });
}

// Fills the one settings record that belongs to the connection's protocol. A failed lookup
// leaves it out; the rest of the export goes on.
void attach_settings(Database &db, const Row &row, BackupItem &item) {
    auto log = common::log::get("db::transfer");
    if (item.protocol == "SSH") {
        auto ssh = db.get_ssh_details(row.id);
        if (!ssh) {
            log->warn("Backup export: SSH settings of connection {} left out: {}", row.id,
                      ssh.error().text());
            return;
        }
        item.ssh = BackupSsh{ssh->identity_file, ssh->jump_host, ssh->keepalive_secs, ssh->forward_agent};
    } else if (item.protocol == "VNC") {
        auto vnc = db.get_vnc_details(row.id);
        if (!vnc) {
            log->warn("Backup export: VNC settings of connection {} left out: {}", row.id,
                      vnc.error().text());
            return;
        }
        item.vnc = BackupVnc{vnc->security_mode, vnc->view_only, vnc->shared_session, vnc->color_depth};
    } else {
        auto share = db.get_server_share(row.id);
        if (!share) {
            log->warn("Backup export: shared folder of connection {} left out: {}", row.id,
                      share.error().text());
            return;
        }
        // A row without a folder is what the inspector keeps for a connection that shares none.
        if (*share && !(*share)->local_path.empty())
            item.share = BackupShare{(*share)->local_path, (*share)->drive_label, (*share)->read_only};
    }
}

// A row reachable from the top level, with its ref and its parent's ref.
struct Placed {
    size_t row = 0;
    uint32_t ref = 0;
    std::optional<uint32_t> parent_ref;
};

// The export's order: depth-first by blocks. A folder's children are placed together in position
// order, then the most recently stacked folder is opened. Only folders are stacked, so rows below
// a connection, rows with a missing parent and parent cycles are never reached.
std::vector<Placed> walk(const std::vector<Row> &rows) {
    std::unordered_map<int32_t, std::vector<size_t>> children;
    for (size_t i = 0; i < rows.size(); ++i) children[rows[i].parent_id].push_back(i);

    struct Folder {
        int32_t id;
        std::optional<uint32_t> ref;
    };
    std::vector<Placed> placed;
    uint32_t next_ref = 1;
    std::vector<Folder> folders{{-1, std::nullopt}};
    std::vector<Placed> pending;
    while (!folders.empty()) {
        const Folder folder = folders.back();
        folders.pop_back();
        if (auto found = children.find(folder.id); found != children.end())
            for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
                pending.push_back({*it, 0, folder.ref});
        while (!pending.empty()) {
            Placed place = pending.back();
            pending.pop_back();
            place.ref = next_ref++;
            const Row &row = rows[place.row];
            if (row.item.is_folder) folders.push_back({row.id, place.ref});
            placed.push_back(place);
        }
    }
    return placed;
}

}  // namespace

DbResult<Backup> read_tree(Database &db) {
    auto rows = read_rows(db.connection());
    if (!rows) return std::move(rows).error();
    const std::vector<Placed> placed = walk(*rows);

    Backup backup;
    backup.format = std::string(BACKUP_FORMAT);
    backup.format_version = BACKUP_FORMAT_VERSION;
    backup.app_version = std::string(BACKUP_APP_VERSION);
    backup.exported_at = utc_date_text();
    backup.items.reserve(placed.size());
    for (const Placed &place : placed) {
        const Row &row = (*rows)[place.row];
        BackupItem item = row.item;
        item.ref = place.ref;
        item.parent_ref = place.parent_ref;
        if (!item.is_folder) attach_settings(db, row, item);
        backup.items.push_back(std::move(item));
    }
    return backup;
}

TransferResult<Backup> export_backup(Database &db, BackupFileKind file) {
    auto tree = read_tree(db);
    if (!tree) return TransferError::store(tree.error());
    // What is exported must import again: a file beyond the reader's bounds is refused whole.
    if (auto fits = check_reach(reach_of(*tree), file); !fits) return std::move(fits).error();
    return std::move(tree).value();
}

TransferResult<std::string> export_backup_file(Database &db) {
    auto backup = export_backup(db);
    if (!backup) return std::move(backup).error();
    return backup->to_json_pretty();
}

}  // namespace db::transfer
