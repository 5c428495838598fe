/*
 * Drives the main window's tree through its add, rename and toggle calls and checks three places
 * afterwards: the rows shown, the store's records and the window's selection. The fixture's
 * helpers put entries straight into the store, the window call asks for the edit, and
 * finish_writes must return before anything is read, since edits are made on a writer thread. Rows
 * are compared as one string of name/depth pairs, so "F/0 c/1" is F at the top with c inside it.
 * Failures are provoked with SQL triggers or by breaking the listing, then read back from the
 * captured log or the window's error text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "peers/log_capture.h"
#include "tree_fixture.h"

namespace {

// A selected folder takes the new entry and is opened for it. A selected connection passes its own
// folder on to a new connection only; a new folder then goes to the end of the top level, as it
// does with nothing selected.
TEST_F(TreeTest, NewEntriesGoWhereTheSelectionSays) {
    // F (collapsed) holds c; T is a top-level connection.
    struct Case {
        const char *selected;  // "none", "folder" or "inner connection"
        bool new_folder;
        const char *rows;
    };
    const Case cases[] = {
        {"none", true, "F/0 T/0 new/0"},
        {"none", false, "F/0 T/0 new/0"},
        {"folder", true, "F/0 c/1 new/1 T/0"},
        {"folder", false, "F/0 c/1 new/1 T/0"},
        {"inner connection", true, "F/0 c/1 T/0 new/0"},
        {"inner connection", false, "F/0 c/1 new/1 T/0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.selected) + (c.new_folder ? " / folder" : " / connection"));
        exec("DELETE FROM servers");
        int32_t f = folder("F", -1, false);
        int32_t inner = server("c", f);
        // The gap in positions tells "after the last sibling" from "at the number of siblings":
        // with one child at 40, a new entry stored at 1 would sort before c, and the expected rows
        // want it after.
        exec("UPDATE servers SET position = 40 WHERE id = " + std::to_string(inner));
        server("T");
        if (std::string(c.selected) == "folder") select(f, "F", true);
        if (std::string(c.selected) == "inner connection") {
            (void)db().set_folder_expanded(f, true);
            select(inner, "c", false);
        }
        // The round before leaves its new entry selected, so having no selection must be set
        // explicitly; -1 is the id that stands for none.
        if (std::string(c.selected) == "none") select(-1, "", false);
        if (c.new_folder)
            window_.invoke_add_folder("  new \t");
        else
            window_.invoke_add_server("  new \t");
        ASSERT_TRUE(finish_writes());
        EXPECT_EQ(rows(), c.rows);
        // Adding also selects, so the selected id leads to the new record without the test having
        // to search for it.
        const int id = window_.get_selected_server_id();
        EXPECT_EQ(record(id).name, "new") << "stored trimmed";
        EXPECT_EQ(window_.get_selected_server_name(), "new");
        EXPECT_EQ(window_.get_selected_is_folder(), c.new_folder);
    }
}

// Adding a connection must switch the window to the protocol of the call used, leave any
// connection tab, clear old save feedback and load the new entry exactly once.
TEST_F(TreeTest, NewConnectionOpensInItsProtocolsInspector) {
    struct Case {
        const char *protocol;
        std::function<void(MainWindow &, const QString &)> add;
    };
    const Case cases[] = {
        {"RDP", [](MainWindow &w, const QString &name) { w.invoke_add_server(name); }},
        {"SSH", [](MainWindow &w, const QString &name) { w.invoke_add_ssh_server(name); }},
        {"VNC", [](MainWindow &w, const QString &name) { w.invoke_add_vnc_server(name); }},
    };
    int32_t work = folder("Work");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.protocol);
        loads_.clear();
        select(work, "Work", true);
        // Starts from a protocol other than the expected one (SSH for RDP and VNC, VNC for SSH),
        // so a value left untouched cannot pass.
        window_.set_selected_protocol(c.protocol == std::string("SSH") ? "VNC" : "SSH");
        window_.set_active_connection_tab(4);
        window_.set_save_feedback("Saved");
        c.add(window_, " box ");
        ASSERT_TRUE(finish_writes());
        const int id = window_.get_selected_server_id();
        EXPECT_EQ(record(id).parent_id, work);
        EXPECT_EQ(record(id).name, "box");
        EXPECT_EQ(record(id).protocol, c.protocol);
        EXPECT_EQ(window_.get_selected_protocol(), c.protocol);
        EXPECT_EQ(window_.get_active_connection_tab(), -1);
        EXPECT_EQ(window_.get_save_feedback(), "");
        // Each load is recorded as protocol and id, such as "SSH 7". The inner parentheses make a
        // std::string first; two plain character pointers could not be added.
        EXPECT_EQ(loads_, std::vector<std::string>{c.protocol + (" " + std::to_string(id))});
    }
}

// The counterpart for folders: a folder has no inspector to load, so protocol, tab and feedback
// keep the values set here and only the selection changes.
TEST_F(TreeTest, NewFolderLeavesProtocolTabAndFeedback) {
    window_.set_selected_protocol("VNC");
    window_.set_active_connection_tab(4);
    window_.set_save_feedback("Saved");
    window_.invoke_add_folder("Lab");
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(window_.get_selected_is_folder());
    EXPECT_EQ(window_.get_selected_protocol(), "VNC");
    EXPECT_EQ(window_.get_active_connection_tab(), 4);
    EXPECT_EQ(window_.get_save_feedback(), "Saved");
    EXPECT_TRUE(loads_.empty());
}

TEST_F(TreeTest, BlankNamesAndSameNames) {
    peers::LogCapture log;
    window_.invoke_add_folder(" \t ");
    ASSERT_TRUE(finish_writes());
    window_.invoke_add_server("");
    ASSERT_TRUE(finish_writes());
    // U+2003 is an em space, outside ASCII, so trimming has to know Unicode white space for this
    // name to count as blank.
    window_.invoke_add_server(QString::fromUtf8("\u2003"));
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(db().get_all_nodes().value().size(), 0u);
    EXPECT_TRUE(log.lines().empty());
    // Names need not be unique: both entries are stored and listed, and only their ids tell them
    // apart.
    window_.invoke_add_server("twin");
    ASSERT_TRUE(finish_writes());
    select(-1, "", false);
    window_.invoke_add_server("twin");
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "twin/0 twin/0");
}

TEST_F(TreeTest, StoreFailuresWhileAdding) {
    int32_t work = folder("Work", -1, false);
    select(work, "Work", true);
    refresh();
    // From here on each insert is refused by a trigger, while reads and updates still work. The
    // collapsed folder therefore could be opened, which is what the last check guards against.
    block("BEFORE INSERT ON servers");
    peers::LogCapture log;
    window_.invoke_add_folder("a");
    ASSERT_TRUE(finish_writes());
    window_.invoke_add_server("b");
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.contains("error Failed to add folder: ")) << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("error Failed to add server: "));
    EXPECT_EQ(window_.get_selected_server_id(), work);
    EXPECT_EQ(rows(), "Work/0");
    EXPECT_TRUE(loads_.empty());
    EXPECT_FALSE(record(work).is_expanded) << "the folder opens only with its new entry";
}

// Expanding the parent and listing the tree come after the insert. When either fails, the entry
// stays stored and selected and the failure is only logged.
TEST_F(TreeTest, FailedExpandOrRefreshStillCreatesAndSelects) {
    int32_t work = folder("Work", -1, false);
    select(work, "Work", true);
    refresh();
    // Fires only for updates that set is_expanded, so the insert itself goes through. The
    // trigger's name is what the later DROP refers to.
    exec(
        "CREATE TRIGGER blocked BEFORE UPDATE OF is_expanded ON servers "
        "BEGIN SELECT RAISE(ABORT, 'blocked by test'); END");
    peers::LogCapture log;
    window_.invoke_add_server("inside");
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.contains("warning Failed to expand parent folder in db: "))
        << testing::PrintToString(log.lines());
    const int id = window_.get_selected_server_id();
    EXPECT_EQ(record(id).parent_id, work);

    exec("DROP TRIGGER blocked");
    // Now the write succeeds and only reading the tree back fails. The selected connection lies in
    // Work, so the new folder goes to the top level; a working refresh would have added a more/0
    // row.
    break_listing();
    window_.invoke_add_folder("more");
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.contains("error Failed to refresh server tree: "));
    EXPECT_EQ(window_.get_selected_server_name(), "more");
    EXPECT_EQ(rows(), "Work/0") << "the rows of before";
}

TEST_F(TreeTest, RenameKeepsThePlaceAndTrims) {
    int32_t a = server("a");
    server("b");
    window_.invoke_edit_item(a, "  z  ");
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "z/0 b/0");
    peers::LogCapture log;
    // A blank new name and an unknown id are both dropped without a log line, unlike a rename the
    // store refuses, which is logged as an error below.
    window_.invoke_edit_item(a, "   ");
    ASSERT_TRUE(finish_writes());
    window_.invoke_edit_item(999, "ghost");
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "z/0 b/0");
    EXPECT_TRUE(log.lines().empty());

    block("BEFORE UPDATE OF name ON servers");
    window_.invoke_edit_item(a, "y");
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.contains("error Failed to update database item name: "));
    EXPECT_EQ(record(a).name, "z");
}

// Closing a folder hides its whole subtree but must not touch the state stored for the folders
// inside: on reopening, "open" shows x again and "shut" stays closed.
TEST_F(TreeTest, TogglingKeepsEachFoldersOwnState) {
    int32_t outer = folder("outer");
    int32_t open = folder("open", outer);
    server("x", open);
    folder("shut", outer, false);
    refresh();
    EXPECT_EQ(rows(), "outer/0 open/1 x/2 shut/1");
    window_.invoke_toggle_folder(outer);
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "outer/0");
    window_.invoke_toggle_folder(outer);
    ASSERT_TRUE(finish_writes());
    EXPECT_EQ(rows(), "outer/0 open/1 x/2 shut/1");

    peers::LogCapture log;
    // An id that no entry has is an error here, whereas renaming such an id passes silently.
    window_.invoke_toggle_folder(4242);
    ASSERT_TRUE(finish_writes());
    EXPECT_TRUE(log.contains("error Failed to toggle folder expansion: "));
}

}  // namespace

// What the tree adds, and a move, keep the store within what one backup file holds: the window
// says which bound and how far the store would reach, and nothing changes.
TEST_F(TreeTest, EditsThatAStoreCouldNotBackUpAreRefusedWithTheBound) {
    // One refused edit: the error title, the first paragraph of its message, the call that asks
    // for it and the bound given as the reason. The ids come in as arguments because each round
    // builds its store anew.
    struct Edit {
        const char *title;
        const char *what;
        std::function<void(int32_t box, int32_t deepest)> run;
        const char *why;
    };
    const char *entries =
        "A backup file can hold at most 5000 entries, and your connections would then count 5001.";
    const char *depth =
        "A backup file can hold folders nested at most 16 levels deep, and an entry would then lie at level "
        "17.";
    const Edit edits[] = {
        {"Could not create the folder", "The folder \u201cNotes\u201d was not created.",
         [&](int32_t, int32_t) { window_.invoke_add_folder("Notes"); }, entries},
        {"Could not create the connection", "The connection \u201cweb\u201d was not created.",
         [&](int32_t, int32_t) { window_.invoke_add_ssh_server("web"); }, entries},
        {"Could not duplicate", "No copy of \u201cbox\u201d was made.",
         [&](int32_t box, int32_t) { window_.invoke_duplicate_item(box); }, entries},
        {"Could not create the folder", "The folder \u201cNotes\u201d was not created.",
         [&](int32_t, int32_t deepest) {
             // Selecting the sixteenth folder makes it the parent, so the new folder would lie at
             // level 17. The store holds just 17 entries in the depth cases, so the entry bound
             // cannot be what refuses.
             select(deepest, "f16", true);
             window_.invoke_add_folder("Notes");
         },
         depth},
        {"Could not move", "The entry was not moved.",
         [&](int32_t box, int32_t deepest) { window_.invoke_move_item(QString::number(box), deepest); },
         depth},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(std::string(edit.title) + " / " + edit.why);
        exec("DELETE FROM servers");
        int32_t deepest = -1;
        // Each folder becomes the parent of the next, which leaves deepest at level 16, the last
        // one allowed.
        for (int level = 1; level <= 16; ++level) deepest = folder("f" + std::to_string(level), deepest);
        const int32_t box = server("box");
        // Compares pointers, not text, which works because the table stores these same two
        // variables. The fill brings the store exactly to its bound: 16 folders, box and 4983
        // connections make 5000, so one more would be 5001.
        if (edit.why == entries)
            exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4983) "
                "INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position) "
                "SELECT 'c' || i, 0, 0, 1, -1, i + 1 FROM n");
        select(-1, "", false);
        refresh();
        const std::string before = rows();
        // Emptied so that the message checked below can only come from this round's edit.
        window_.set_connection_error("");
        edit.run(box, deepest);
        ASSERT_TRUE(finish_writes());
        EXPECT_EQ(window_.get_connection_error_title(), edit.title);
        EXPECT_EQ(window_.get_connection_error(), QString::fromUtf8(edit.what) + "\n\n" + edit.why);
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(record(box).parent_id, -1);
    }
}
