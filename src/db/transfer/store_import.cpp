/*
 * Turns a parsed backup document into rows of the connection store, all inside one transaction.
 * The document is measured first, then a new top-level folder is added and the items are placed
 * beneath it level by level, parents before children. Each item passes through the cleaning
 * helpers and then through a writer that holds the prepared inserts, whose returned row id becomes
 * the parent id for the next level. The store is measured again before the commit, and leaving
 * earlier drops what was written.
 */
#include "common/display_text.h"
#include "db/sql.h"
#include "db/transfer/clean.h"
#include "db/transfer/store_transfer.h"
#include "db/transfer/utc_date.h"
#include "db/validators.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace db::transfer {
namespace {

// Used when an SSH item carries no SSH record of its own.
constexpr uint32_t DEFAULT_SSH_KEEPALIVE_SECS = 30;

// A cleaned value, kept only when it is one of the allowed texts.
std::string one_of(const std::string &value, std::initializer_list<std::string_view> allowed,
                   std::string_view fallback) {
    // The match is exact, case included. The fallback need not be listed: a scale of "100%" misses
    // the list {"70%", "85%"} and still comes out as "100%", as does "90%".
    for (std::string_view a : allowed)
        if (value == a) return value;
    return std::string(fallback);
}

std::string item_name(const BackupItem &item) {
    std::string name = common::entry_name(item.name);
    return name.empty() ? "Unnamed" : name;
}

// The item's shared folder with its path and label cleaned; a share without a folder is no share.
std::optional<BackupShare> cleaned_share(const BackupItem &item) {
    if (!item.share) return std::nullopt;
    BackupShare share{clean(item.share->local_path, 4096), clean(item.share->drive_label, 64),
                      item.share->read_only};
    // Tested after cleaning, because a path that had text in the document can be empty by now.
    if (share.local_path.empty()) return std::nullopt;
    return share;
}

// The statements of one import, prepared once and reused for every item.
class ImportWriter {
public:
    explicit ImportWriter(SQLite::Database &connection)
        : connection_(connection),
          folder_(connection,
                  "INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position) "
                  "VALUES (?1, 1, ?2, 0, ?3, ?4)"),
          server_(connection,
                  "INSERT INTO servers (name, ip, username, resolution, parent_id, position, port, "
                  "enable_clipboard, enable_audio, security_protocol, quality, resolution_scale, protocol, "
                  "is_folder, is_expanded, level, password, enable_microphone) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 0, 0, 1, '', 0)"),
          ssh_(connection,
               "INSERT INTO server_ssh (server_id, identity_file, jump_host, keepalive_secs, forward_agent) "
               "VALUES (?1, ?2, ?3, ?4, 0)"),
          vnc_(connection,
               "INSERT INTO server_vnc (server_id, security_mode, view_only, shared_session, color_depth) "
               "VALUES (?1, ?2, ?3, ?4, ?5)"),
          share_(connection,
                 "INSERT INTO server_shares (server_id, local_path, drive_label, read_only, enabled) "
                 "VALUES (?1, ?2, ?3, ?4, 0)") {}

    // The level column is 0 for a folder and 1 for a connection at whatever depth they sit;
    // nesting is carried by parent_id alone, where -1 means the top level.
    int32_t add_folder(const std::string &name, bool expanded, int32_t parent_id, int32_t position) {
        return run(folder_, name, sql::flag(expanded), parent_id, position);
    }

    // Returns the new servers row id, which the SSH, VNC and share rows need as their server_id.
    // The password is written empty and the microphone off, whatever the document says.
    int32_t add_connection(const BackupItem &item, const std::string &protocol, int32_t parent_id,
                           int32_t position) {
        const std::string scale = one_of(clean(item.resolution_scale, 8), {"70%", "85%"}, "100%");
        const std::string quality =
            one_of(clean(item.quality, 16), {"Poor", "Medium", "Good", "Best"}, "Medium");
        return run(server_, item_name(item), clean(item.ip, 512), clean(item.username, 512),
                   validate_resolution(clean(item.resolution, 32)), parent_id, position,
                   clean_port(item.port, protocol == "SSH"   ? "22"
                                         : protocol == "VNC" ? "5900"
                                                             : "3389"),
                   sql::flag(item.enable_clipboard), sql::flag(item.enable_audio),
                   validate_security_protocol(clean(item.security_protocol, 16)), quality, scale, protocol);
    }

    void add_ssh(int32_t id, const std::optional<BackupSsh> &ssh) {
        // A missing record still yields a row, filled with these defaults. The insert sets
        // forward_agent to 0 even when the record asks for it.
        const BackupSsh record = ssh.value_or(BackupSsh{"", "", DEFAULT_SSH_KEEPALIVE_SECS, false});
        run(ssh_, id, clean(record.identity_file, 4096), clean(record.jump_host, 512),
            static_cast<int64_t>(std::min(record.keepalive_secs, MAX_SSH_KEEPALIVE_SECS)));
    }

    void add_vnc(int32_t id, const std::optional<BackupVnc> &vnc) {
        const BackupVnc record = vnc.value_or(BackupVnc{"TLS", false, true, "TrueColor"});
        // Anything but the exact text "Standard" falls back to "TLS", so "standard" in lower case
        // is stored as "TLS".
        const std::string mode = clean(record.security_mode, 16) == "Standard" ? "Standard" : "TLS";
        run(vnc_, id, mode, sql::flag(record.view_only), sql::flag(record.shared_session),
            validate_vnc_color_depth(clean(record.color_depth, 16)));
    }

    // The row is stored with enabled = 0, so an imported share starts switched off. Path and label
    // are written as given and must already be cleaned.
    void add_share(int32_t id, const std::string &path, const std::string &label, bool read_only) {
        run(share_, id, path, label, sql::flag(read_only));
    }

private:
    template <class... Args>
    int32_t run(SQLite::Statement &statement, Args &&...args) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes first. Arguments must follow the order of the ?1, ?2 placeholders.
        statement.reset();
        statement.clearBindings();
        sql::bind_all(statement, std::forward<Args>(args)...);
        statement.exec();
        // Belongs to the latest insert on this connection, so it has to be read before another
        // statement runs.
        return sql::last_insert_id(connection_);
    }

    SQLite::Database &connection_;
    SQLite::Statement folder_;
    SQLite::Statement server_;
    SQLite::Statement ssh_;
    SQLite::Statement vnc_;
    SQLite::Statement share_;
};

// Gives the place after the last top-level entry: positions 1 and 4 give 5, an empty store gives
// 1.
int32_t next_top_level_position(SQLite::Database &connection) {
    SQLite::Statement query(connection,
                            "SELECT COALESCE(MAX(position), 0) + 1 FROM servers WHERE parent_id = -1");
    if (!query.executeStep()) throw DbError::no_row();
    return sql::int32_column(query, 0);
}

}  // namespace

TransferResult<BackupSummary> import_backup(Database &db, const Backup &backup, const ShareCheck &share_check,
                                            ImportSource source) {
    auto bounds = check_import(db, backup, source);
    if (!bounds) return std::move(bounds).error();

    BackupSummary summary = backup.summary();
    // Carries a refusal out of the lambda, whose own result reports store failures.
    std::optional<TransferError> refused;
    auto written = sql::guarded([&] {
        SQLite::Database &connection = db.connection();
        sql::Transaction transaction(connection, "BEGIN DEFERRED");
        ImportWriter writer(connection);
        const int32_t folder_id =
            writer.add_folder("Imported " + utc_date_text(), true, -1, next_top_level_position(connection));

        // The new rows start empty, so each parent's positions simply count up from 1.
        std::unordered_map<int32_t, int32_t> next_position;
        // Maps a document ref to the row id it received.
        std::unordered_map<uint32_t, int32_t> store_ids;
        store_ids.reserve(backup.items.size());

        std::vector<const BackupItem *> work;
        work.reserve(backup.items.size());
        for (const BackupItem &item : backup.items) work.push_back(&item);
        // Siblings are numbered in this order, and ties keep their document order: positions 5, 5
        // and 9 become 1, 2 and 3.
        std::stable_sort(work.begin(), work.end(),
                         [](const BackupItem *a, const BackupItem *b) { return a->position < b->position; });

        // Each pass places one level of the tree: items whose parent was placed by an earlier pass.
        while (!work.empty()) {
            // The snapshot makes all children of one parent land in the same pass. With the sorted
            // order A, F, B and both A and B inside F, testing store_ids directly would place B
            // right after F while A waited, giving B position 1 and A position 2.
            std::unordered_set<uint32_t> placed_before;
            placed_before.reserve(store_ids.size());
            for (const auto &entry : store_ids) placed_before.insert(entry.first);
            std::vector<const BackupItem *> waiting;
            for (const BackupItem *item : work) {
                int32_t parent_id = folder_id;
                if (item->parent_ref) {
                    if (!placed_before.contains(*item->parent_ref)) {
                        waiting.push_back(item);
                        continue;
                    }
                    parent_id = store_ids.at(*item->parent_ref);
                }
                // A skipped item takes no position and gets no row id, yet it leaves the work
                // list.
                if (ssh_names_refused(*item)) continue;
                const int32_t position = ++next_position[parent_id];
                int32_t id = 0;
                if (item->is_folder) {
                    id = writer.add_folder(item_name(*item), item->expanded, parent_id, position);
                } else {
                    const ProtocolClass kind = protocol_class(item->protocol);
                    const std::string protocol = kind == ProtocolClass::Ssh   ? "SSH"
                                                 : kind == ProtocolClass::Vnc ? "VNC"
                                                                              : "RDP";
                    id = writer.add_connection(*item, protocol, parent_id, position);
                    if (kind == ProtocolClass::Ssh) {
                        writer.add_ssh(id, item->ssh);
                    } else if (kind == ProtocolClass::Vnc) {
                        // Only items stored as RDP get here, so a share on an SSH or VNC item is
                        // neither written nor counted as skipped.
                        writer.add_vnc(id, item->vnc);
                    } else if (auto share = cleaned_share(*item)) {
                        // Without a check function every share is skipped and counted. The check
                        // sees the same cleaned values that are then stored.
                        if (share_check &&
                            share_check(share->local_path, share->drive_label, share->read_only))
                            writer.add_share(id, share->local_path, share->drive_label, share->read_only);
                        else
                            ++summary.skipped_share_count;
                    }
                }
                store_ids.emplace(item->ref, id);
            }
            // A pass that removes nothing would repeat forever: the remaining items name a parent
            // that has no row, or each other in a circle.
            if (waiting.size() == work.size()) {
                refused = TransferError::invalid_backup("unresolvable parent");
                return;
            }
            work = std::move(waiting);
        }
        // Runs before the commit so that it measures the rows just written and can still have them
        // dropped.
        if (auto kept = check_imported(db, *bounds); !kept) {
            refused = std::move(kept).error();
            return;
        }
        transaction.commit();
        summary.folder_id = folder_id;
    });
    if (!written) return TransferError::store(written.error());
    if (refused) return *std::move(refused);
    return summary;
}

}  // namespace db::transfer
