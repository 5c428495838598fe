/*
 * Keeps the tree of folders and connections in the servers table: adds, renames, lists, copies,
 * moves and deletes its rows. A row names its parent by parent_id, with -1 for the top level, and
 * its place among its siblings by position, where a new row goes after the highest. Statements run
 * inside sql::guarded, which hands a failure back as the error of a DbResult, so the helpers above
 * the methods simply throw. Copying, moving and deleting take several statements that belong
 * together; each holds one transaction and commits it last.
 */
#include <SQLiteCpp/Statement.h>

#include <set>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/sql.h"

namespace db {
namespace {

// level is 0 for a folder and 1 for a connection wherever the row lies, so it does not tell the
// depth in the tree.
constexpr const char *INSERT_FOLDER =
    "INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position) "
    "VALUES (?1, 1, 0, 0, ?2, ?3)";
// A connection is one row from the start, its protocol and that protocol's port included.
constexpr const char *INSERT_CONNECTION =
    "INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position, protocol, port) "
    "VALUES (?1, 0, 0, 1, ?2, ?3, ?4, ?5)";

// The limit for the walk in is_descendant, which cannot pass more rows than there are.
int64_t row_count(SQLite::Database &db) {
    SQLite::Statement query(db, "SELECT COUNT(*) FROM servers");
    if (!query.executeStep()) throw DbError::no_row();
    return sql::int_column(query, 0);
}

struct Placement {
    bool is_folder = false;
    int32_t parent_id = -1;
    int32_t position = 0;
};

// Throws for an id without a row. Its callers read the placement before their first change, so a
// missing row stops them with nothing written.
Placement read_placement(SQLite::Database &db, int32_t id) {
    SQLite::Statement query(db, "SELECT is_folder, parent_id, position FROM servers WHERE id = ?1");
    query.bind(1, id);
    if (!query.executeStep()) throw DbError::no_row();
    return {sql::int_column(query, 0) == 1, sql::int32_column(query, 1), sql::int32_column(query, 2)};
}

// MAX over no rows is NULL, which COALESCE turns into 0, so the first child of an empty parent
// gets position 1.
int32_t max_position(SQLite::Database &db, int32_t parent_id) {
    SQLite::Statement query(db, "SELECT COALESCE(MAX(position), 0) FROM servers WHERE parent_id = ?1");
    query.bind(1, parent_id);
    if (!query.executeStep()) throw DbError::no_row();
    return sql::int32_column(query, 0);
}

// The position after the parent's last child; 1 when its children cannot be read.
int32_t position_after_last(SQLite::Database &db, int32_t parent_id) {
    // A failed read becomes the fallback instead of an error of the add; the insert that follows
    // reports its own failure. With a highest position of 4 the result is 5.
    auto highest = sql::guarded([&] { return max_position(db, parent_id); });
    return highest ? *highest + 1 : 1;
}

// Inside the delete's transaction: side rows first. Their failures do not matter (the cascade
// removes them with the row), unless SQLite ended the transaction with one (a full disk, an I/O
// error): every statement after it would be a change of its own.
void delete_one(SQLite::Database &db, int32_t id) {
    for (const char *side :
         {"DELETE FROM server_shares WHERE server_id = ?1", "DELETE FROM server_ssh WHERE server_id = ?1",
          "DELETE FROM server_vnc WHERE server_id = ?1"})
        if (auto deleted = sql::guarded([&] { sql::execute(db, side, id); });
            !deleted && !sql::in_transaction(db))
            throw deleted.error();
    // Not guarded here, unlike the side rows: a failure leaves through the guard of
    // delete_server_recursive, before its commit.
    sql::execute(db, "DELETE FROM servers WHERE id = ?1", id);
}

// Reads the whole list before it returns, so that no SELECT is still stepping through servers
// while the caller deletes from that table.
std::vector<std::pair<int32_t, bool>> children_of(SQLite::Database &db, int32_t id) {
    std::vector<std::pair<int32_t, bool>> children;
    SQLite::Statement query(db, "SELECT id, is_folder FROM servers WHERE parent_id = ?1");
    query.bind(1, id);
    while (query.executeStep())
        children.emplace_back(sql::int32_column(query, 0), sql::int_column(query, 1) == 1);
    return children;
}

}  // namespace

// Gives 0 for a parent without children, and just the same for a parent_id that no row has.
DbResult<int32_t> Database::get_max_position(int32_t parent_id) {
    return sql::guarded([&] { return max_position(*connection_, parent_id); });
}

DbResult<int32_t> Database::add_folder(const std::string &name, int32_t parent_id) {
    const int32_t position = position_after_last(*connection_, parent_id);
    return sql::guarded([&] {
        sql::execute(*connection_, INSERT_FOLDER, name, parent_id, position);
        // The id is that of the connection's latest insert, so no other insert may come between
        // these two statements.
        return sql::last_insert_id(*connection_);
    });
}

DbResult<int32_t> Database::add_server(const std::string &name, int32_t parent_id) {
    return add_server_with_protocol(name, parent_id, "RDP");
}

DbResult<int32_t> Database::add_server_with_protocol(const std::string &name, int32_t parent_id,
                                                     const std::string &protocol) {
    const int32_t position = position_after_last(*connection_, parent_id);
    // The comparison is exact: "ssh" in small letters or an unknown name is stored as RDP with
    // port 3389. The port is passed as text.
    const auto [stored_protocol, port] = protocol == "SSH"   ? std::pair("SSH", "22")
                                         : protocol == "VNC" ? std::pair("VNC", "5900")
                                                             : std::pair("RDP", "3389");
    return sql::guarded([&] {
        sql::execute(*connection_, INSERT_CONNECTION, name, parent_id, position, stored_protocol, port);
        return sql::last_insert_id(*connection_);
    });
}

// The id is not looked up first: to SQLite, an UPDATE that matches no row is no error.
DbResult<void> Database::update_name(int32_t id, const std::string &name) {
    return sql::guarded(
        [&] { sql::execute(*connection_, "UPDATE servers SET name = ?1 WHERE id = ?2", name, id); });
}

// Gives one of three names: whatever is not exactly SSH or VNC, a NULL included, reads as RDP.
// Only a missing row or a failed query is an error.
DbResult<std::string> Database::get_protocol(int32_t id) {
    return sql::guarded([&]() -> std::string {
        SQLite::Statement query(*connection_, "SELECT protocol FROM servers WHERE id = ?1");
        query.bind(1, id);
        if (!query.executeStep()) throw DbError::no_row();
        auto stored = sql::optional_text_column(query, 0);
        if (stored == "SSH" || stored == "VNC") return *stored;
        return "RDP";
    });
}

// The query has no ORDER BY, so the rows come in no promised order; parent_id and position are
// what arrange them.
DbResult<std::vector<NodeRecord>> Database::get_all_nodes() {
    return sql::guarded([&] {
        std::vector<NodeRecord> nodes;
        SQLite::Statement query(*connection_,
                                "SELECT id, name, is_folder, is_expanded, parent_id, position, "
                                "security_protocol, protocol FROM servers");
        while (query.executeStep()) {
            NodeRecord node;
            node.id = sql::int32_column(query, 0);
            node.name = sql::text_column(query, 1);
            node.is_folder = sql::int_column(query, 2) == 1;
            node.is_expanded = sql::int_column(query, 3) == 1;
            node.parent_id = sql::int32_column(query, 4);
            node.position = sql::int32_column(query, 5);
            // Only a text value is taken over; a NULL leaves the field as NodeRecord starts it.
            // Unlike get_protocol, this passes an unknown protocol name on as it is stored.
            if (query.getColumn(6).isText()) node.security_protocol = query.getColumn(6).getString();
            if (query.getColumn(7).isText()) node.protocol = query.getColumn(7).getString();
            nodes.push_back(std::move(node));
        }
        return nodes;
    });
}

// Gives -1 for a row at the top level, which is where the walk in is_descendant ends.
DbResult<int32_t> Database::get_parent_id(int32_t id) {
    return sql::guarded([&] {
        SQLite::Statement query(*connection_, "SELECT parent_id FROM servers WHERE id = ?1");
        query.bind(1, id);
        if (!query.executeStep()) throw DbError::no_row();
        return sql::int32_column(query, 0);
    });
}

// Climbs from node towards the top and looks for ancestor on the way; a node counts as its own
// descendant. With row 7 inside folder 3 at the top level, (7, 3) steps from 7 to 3 and gives
// true, while (3, 7) steps from 3 to -1 and gives false. An ancestor of -1 matches once the chain
// reaches the top, because the loop compares before it tests for -1. A failed read gives false.
bool Database::is_descendant(int32_t node, int32_t ancestor) {
    auto rows = sql::guarded([&] { return row_count(*connection_); });
    if (!rows) return false;
    // A sound chain visits each row at most once; a longer walk can only be a cycle.
    for (int64_t steps = 0; node != ancestor; ++steps) {
        if (node == -1) return false;
        // With three rows, a sound chain is at -1 after three steps at the latest, so a fourth
        // step proves a cycle. That answer is true, which ends the walk.
        if (steps > *rows) return true;
        auto parent = get_parent_id(node);
        if (!parent) return false;
        node = *parent;
    }
    return true;
}

DbResult<void> Database::set_folder_expanded(int32_t id, bool expanded) {
    return sql::guarded([&] {
        sql::execute(*connection_, "UPDATE servers SET is_expanded = ?1 WHERE id = ?2", sql::flag(expanded),
                     id);
    });
}

// The read and the write are two separate guarded calls, and the result is the state just written,
// not one read back. A stored value other than 1 counts as closed and becomes open.
DbResult<bool> Database::toggle_folder_expansion(int32_t id) {
    auto stored = sql::guarded([&] {
        SQLite::Statement query(*connection_, "SELECT is_expanded FROM servers WHERE id = ?1");
        query.bind(1, id);
        if (!query.executeStep()) throw DbError::no_row();
        return sql::int_column(query, 0);
    });
    if (!stored) return std::move(stored).error();
    bool expanded = *stored != 1;
    if (auto written = set_folder_expanded(id, expanded); !written) return std::move(written).error();
    return expanded;
}

// Places the copy right behind its source: the siblings after the source move up by one and the
// copy takes the gap. With positions 1, 2, 3 and the source at 2, the sibling at 3 goes to 4 and
// the copy gets 3.
DbResult<int32_t> Database::duplicate_server(int32_t id, const std::string &new_name) {
    return sql::guarded([&] {
        SQLite::Database &db = *connection_;
        sql::Transaction transaction(db, "BEGIN DEFERRED");
        Placement source = read_placement(db, id);
        if (source.is_folder) throw DbError::invalid_query("A folder cannot be duplicated");
        sql::execute(db, "UPDATE servers SET position = position + 1 WHERE parent_id = ?1 AND position > ?2",
                     source.parent_id, source.position);
        // Takes the source's columns over except the name, the position and the password, which is
        // written as an empty text. A column added to servers has to be added to both lists here,
        // or copies get its default.
        sql::execute(db,
                     "INSERT INTO servers (name, is_folder, is_expanded, level, ip, username, resolution, "
                     "parent_id, position, port, password, enable_clipboard, enable_audio, "
                     "enable_microphone, security_protocol, quality, resolution_scale, protocol) "
                     "SELECT ?1, is_folder, is_expanded, level, ip, username, resolution, parent_id, ?2, "
                     "port, '', enable_clipboard, enable_audio, enable_microphone, security_protocol, "
                     "quality, resolution_scale, protocol FROM servers WHERE id = ?3",
                     new_name, source.position + 1, id);
        // Has to be read now, since the inserts into the side tables below can replace the
        // connection's last insert id.
        int32_t copy = sql::last_insert_id(db);
        // The copied shares are written with enabled as 0, whatever the source has.
        sql::execute(
            db,
            "INSERT INTO server_shares (server_id, local_path, drive_label, read_only, enabled) "
            "SELECT ?1, local_path, drive_label, read_only, 0 FROM server_shares WHERE server_id = ?2",
            copy, id);
        // A source without a row in this table gives the copy none, as the SELECT then yields
        // nothing to insert. The same holds for server_vnc below.
        sql::execute(db,
                     "INSERT INTO server_ssh (server_id, identity_file, jump_host, keepalive_secs, "
                     "forward_agent) SELECT ?1, identity_file, jump_host, keepalive_secs, forward_agent "
                     "FROM server_ssh WHERE server_id = ?2",
                     copy, id);
        sql::execute(db,
                     "INSERT INTO server_vnc (server_id, security_mode, view_only, shared_session, "
                     "color_depth) SELECT ?1, security_mode, view_only, shared_session, color_depth "
                     "FROM server_vnc WHERE server_id = ?2",
                     copy, id);
        transaction.commit();
        return copy;
    });
}

// Returns the ids in the order they were deleted. If folder 1 holds connection 2 and folder 3, and
// folder 3 holds connection 4, reading them in that order gives 2, 4, 3, 1.
DbResult<std::vector<int32_t>> Database::delete_server_recursive(int32_t id) {
    return sql::guarded([&] {
        SQLite::Database &db = *connection_;
        // IMMEDIATE takes SQLite's write lock before the first read, so no other connection can
        // add or move a child between the listing and the deletion.
        sql::Transaction transaction(db, "BEGIN IMMEDIATE");
        // Post-order walk without recursion: each folder is deleted after its contents.
        struct Frame {
            int32_t id;
            std::vector<std::pair<int32_t, bool>> children;
            size_t next = 0;
        };
        std::vector<int32_t> deleted;
        // The starting id is in the set from the outset, so a chain that leads back to it is found
        // too.
        std::set<int32_t> visited{id};
        std::vector<Frame> stack;
        stack.push_back({id, children_of(db, id)});
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.next == frame.children.size()) {
                delete_one(db, frame.id);
                deleted.push_back(frame.id);
                stack.pop_back();
                continue;
            }
            // The child is copied out and next moved on before the push_back below, which may move
            // the frames in memory and leave the frame reference dangling.
            auto [child, is_folder] = frame.children[frame.next++];
            if (!visited.insert(child).second)
                throw DbError::invalid_query("The connection tree is damaged: row " + std::to_string(child) +
                                             " lies in a parent cycle");
            if (is_folder) {
                stack.push_back({child, children_of(db, child)});
            } else {
                delete_one(db, child);
                deleted.push_back(child);
            }
        }
        transaction.commit();
        return deleted;
    });
}

// The target decides the place: -1 means last at the top level, a folder means last inside it, a
// connection means right behind it. The caller must not pass a target that lies inside the dragged
// folder, as that would close a parent cycle; is_descendant can tell beforehand.
DbResult<void> Database::move_item(int32_t dragged, int32_t target) {
    // Without this, a folder dropped on itself would become its own parent.
    if (dragged == target) return {};
    return sql::guarded([&] {
        SQLite::Database &db = *connection_;
        sql::Transaction transaction(db, "BEGIN IMMEDIATE");
        if (target == -1) {
            // The dragged row counts in the maximum if it is already here: the last of three goes
            // from 3 to 4. Positions only order the siblings and may have gaps.
            sql::execute(db, "UPDATE servers SET parent_id = -1, position = ?1 WHERE id = ?2",
                         max_position(db, -1) + 1, dragged);
        } else if (Placement place = read_placement(db, target); place.is_folder) {
            sql::execute(db, "UPDATE servers SET parent_id = ?1, position = ?2 WHERE id = ?3", target,
                         max_position(db, target) + 1, dragged);
            // Stored as open, so that the row just moved in does not vanish into a closed folder.
            sql::execute(db, "UPDATE servers SET is_expanded = 1 WHERE id = ?1", target);
        } else {
            // Make room first, then place the row: with the target at 2, siblings at 3 and 4 go to
            // 5 at most and the dragged row gets 3. A dragged row that is itself a later sibling
            // is shifted as well, but its position is then overwritten; in the reverse order the
            // shift would move it out of its new place.
            sql::execute(db,
                         "UPDATE servers SET position = position + 1 WHERE parent_id = ?1 AND position > ?2",
                         place.parent_id, place.position);
            sql::execute(db, "UPDATE servers SET parent_id = ?1, position = ?2 WHERE id = ?3",
                         place.parent_id, place.position + 1, dragged);
        }
        transaction.commit();
    });
}

}  // namespace db
