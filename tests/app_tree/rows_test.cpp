/*
 * Checks how stored entries become the flat list of rows the tree shows, first on hand-built
 * records given straight to build_visible_nodes, then through a window wired to a real store. Both
 * parts squeeze the rows into one string of words with depths, so a single comparison covers
 * content, order and nesting. In the store cases a change reaches the rows only through refresh(),
 * or through finish_writes() once the store's writer has run it.
 */
#include <gtest/gtest.h>

#include "peers/log_capture.h"
#include "tree_fixture.h"

namespace {

// A parent of -1 puts the record at the top level. The two flags are independent, so a case can
// build a connection that is flagged expanded.
db::NodeRecord entry(int32_t id, int32_t parent, int32_t position, bool folder = false,
                     bool expanded = false) {
    db::NodeRecord record;
    record.id = id;
    record.name = "n" + std::to_string(id);
    record.parent_id = parent;
    record.position = position;
    record.is_folder = folder;
    record.is_expanded = expanded;
    return record;
}

// "id/depth" words of the flattened rows.
std::string flatten(const std::vector<db::NodeRecord> &records) {
    std::string text;
    for (const ServerNode &row : app::tree::build_visible_nodes(records)) {
        if (!text.empty()) text += ' ';
        text += std::to_string(row.id) + "/" + std::to_string(row.depth);
    }
    return text;
}

TEST(Flattening, WalksExpandedFoldersDepthFirst) {
    struct Case {
        const char *what;
        std::vector<db::NodeRecord> records;
        const char *rows;
    };
    // In the second case 7 comes first with position 1, then 4 and 9 share position 2 and fall
    // back to id order, and 3 ends the list with position 5.
    const std::vector<Case> cases = {
        {"empty store", {}, ""},
        {"siblings by position, ties by id, listing order ignored",
         {entry(9, -1, 2), entry(4, -1, 2), entry(7, -1, 1), entry(3, -1, 5)},
         "7/0 4/0 9/0 3/0"},
        {"a collapsed folder hides its subtree",
         {entry(1, -1, 1, true, false), entry(2, 1, 1), entry(3, -1, 2)},
         "1/0 3/0"},
        {"children follow their expanded folder before its next sibling, one level deeper each",
         {entry(1, -1, 1, true, true), entry(2, 1, 1, true, true), entry(3, 2, 1), entry(4, 1, 2),
          entry(5, -1, 2)},
         "1/0 2/1 3/2 4/1 5/0"},
        {"a collapsed folder inside an expanded one keeps its own state",
         {entry(1, -1, 1, true, true), entry(2, 1, 1, true, false), entry(3, 2, 1), entry(4, 1, 2)},
         "1/0 2/1 4/1"},
        {"a connection flagged expanded lists nothing below it",
         {entry(1, -1, 1, false, true), entry(2, 1, 1)},
         "1/0"},
        {"an entry whose parent does not exist is left out with everything below it",
         {entry(1, -1, 1), entry(2, 99, 1, true, true), entry(3, 2, 1)},
         "1/0"},
        {"a parent cycle that never reaches the top level gives no rows",
         {entry(1, 2, 1, true, true), entry(2, 1, 1, true, true), entry(3, -1, 1)},
         "3/0"},
        {"an expanded folder stored with the id -1 is listed once",
         {entry(-1, -1, 1, true, true), entry(5, -1, 2)},
         "-1/0 5/0"},
    };
    for (const Case &c : cases) EXPECT_EQ(flatten(c.records), c.rows) << c.what;
}

TEST(Flattening, RowsCarryTheStoredFieldsUnchanged) {
    // The expanded flag is set on a connection on purpose: it lists nothing below the row, yet the
    // row must still carry it.
    db::NodeRecord record = entry(3, -1, 1, false, true);
    record.name = "<b>Ünïcode</b>";
    record.protocol = "ssh";
    record.security_protocol = "";
    const auto rows = app::tree::build_visible_nodes({record});
    ASSERT_EQ(rows.size(), 1u);
    // The whole row is compared: markup and non-ASCII letters in the name survive, the protocol
    // keeps its lower case, and the empty security protocol is not replaced by a default.
    EXPECT_EQ(rows[0], (ServerNode{3, QString::fromUtf8("<b>Ünïcode</b>"), 0, false, true, "ssh", ""}));
}

TEST_F(TreeTest, RefreshShowsTheStoredTree) {
    int32_t work = folder("Work");
    server("db", work, "SSH");
    folder("Closed", work, false);
    server("Home");
    refresh();
    EXPECT_EQ(rows(), "Work/0 db/1 Closed/1 Home/0");
    EXPECT_EQ(window_.servers_rows()[1].protocol, "SSH");
}

TEST_F(TreeTest, FailedListingKeepsTheRowsAndReportsTheStoreError) {
    server("kept");
    refresh();
    // This spoils the position of the entry with the lowest id, so it needs "kept" to exist, and
    // the good refresh has to come before it. "hidden" is added afterwards and would show up if
    // the failed refresh touched the rows.
    break_listing();
    server("hidden");
    auto refreshed = app::tree::refresh_servers_list(window_, db());
    ASSERT_FALSE(refreshed);
    EXPECT_FALSE(refreshed.error().text().empty());
    EXPECT_EQ(rows(), "kept/0");
}

TEST_F(TreeTest, RefreshUpdatesRowsInPlace) {
    int32_t work = folder("Work", -1, false);
    server("a", work);
    server("Home");
    refresh();
    auto *model = window_.get_servers();
    // The counters are connected after the first refresh, so filling the empty model is not
    // counted.
    int inserted = 0, removed = 0, resets = 0;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    window_.invoke_toggle_folder(work);
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "Work/0 a/1 Home/0");
    window_.invoke_toggle_folder(work);
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "Work/0 Home/0");
    // Opening "Work" inserts the single row "a" and closing it removes that row again, hence one
    // signal of each kind over the two toggles.
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(resets, 0) << "a reset would destroy the delegates and lose the focused row";
}

}  // namespace
