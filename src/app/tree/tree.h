#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "db/database.h"
#include "window/main_window_rows.h"

class MainWindow;

namespace app::tree {

// Installs this controller's MainWindow handlers: add_folder, add_server, add_ssh_server,
// add_vnc_server, edit_item, duplicate_item, delete_item, toggle_folder, move_item and
// search_changed, in this order. Each does its store work on the store's writer thread and shows
// the outcome when it is posted back.
void wire(MainWindow &window, db::Store store);

// The rows the list shows for the search query `query` (search_query of the search field's
// text) as the store (locked by the caller) holds them: the tree when the query is empty, else
// the search's results. Any thread may ask.
db::DbResult<std::vector<ServerNode>> listed_rows(db::Database &database, const QString &query);

// Rebuilds the rows from the store (locked by the caller) into `servers`, for the search the
// window shows (`search_query`). A failed listing returns its error and leaves the rows as they
// were.
db::DbResult<void> refresh_servers_list(MainWindow &window, db::Database &database);

// The rows of the tree: depth-first from the top level, siblings by position then id, the
// children of expanded folders only. Entries that cannot be reached from the top level (lost
// parents, parent cycles) give no row.
std::vector<ServerNode> build_visible_nodes(const std::vector<db::NodeRecord> &records);

// The query of a search text: trimmed, then lower-cased.
QString search_query(const QString &text);

// Score of one entry against a non-empty query: the name gives 100 (prefix), 50 (substring),
// 20 (the query's characters in order) or 0; a connection adds 40 when its address and 30 when
// its user name contains the query. `fields` is null for folders and for unreadable settings.
int search_score(const QString &query, const QString &lowered_name, const db::SearchFields *fields);

// The flat, ranked rows (depth 0, best first, ties in listing order) of the entries that match a
// non-empty query; `fields` holds the address and user name of the connections.
std::vector<ServerNode> search_rows(const std::vector<db::NodeRecord> &records,
                                    const std::vector<db::SearchFields> &fields, const QString &query);

// Parses a drag payload: an optional single sign, then ASCII digits only, within 32 bits.
std::optional<int32_t> parse_drag_payload(const QString &payload);

}  // namespace app::tree
