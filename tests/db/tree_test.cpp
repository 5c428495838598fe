/*
 * Checks the tree of folders and connections kept in the servers table: adding, reading, moving,
 * duplicating and deleting rows, and the sibling positions these operations maintain. Tests build
 * a small tree through the store, bend it with raw SQL on the same connection where the store
 * would not produce such rows, then read it back. Triggers make a chosen statement fail partway,
 * so that row counts and positions show whether the whole operation was undone. Parent -1 is the
 * top level.
 */
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <map>

#include "store_fixture.h"

namespace {

class TreeTest : public StoreTest {
protected:
    // Reads the whole tree anew on every call, so it shows the rows as they are now. It also
    // depends on every row being readable: one broken id makes get_all_nodes fail for all of them.
    db::NodeRecord node(int32_t id) {
        for (const auto &n : must(store().get_all_nodes()))
            if (n.id == id) return n;
        // ADD_FAILURE does not stop the test, so a default record is returned and the caller's own
        // checks run on it.
        ADD_FAILURE() << "no node " << id;
        return {};
    }
    int32_t position(int32_t id) { return node(id).position; }
    void exec(const std::string &sql) { store().connection().exec(sql); }
    int count(const std::string &sql) { return store().connection().execAndGet(sql).getInt(); }
    // Writes parent and position directly: no sibling is shifted and the parent need not exist,
    // which lets tests create gaps, cycles and detached rows.
    void place(int32_t id, int32_t parent, int32_t position) {
        exec("UPDATE servers SET parent_id = " + std::to_string(parent) +
             ", position = " + std::to_string(position) + " WHERE id = " + std::to_string(id));
    }
    // `when` is the trigger's timing clause, with an optional WHEN condition. RAISE(ABORT) undoes
    // only the failing statement, so earlier statements of the same operation are undone only if
    // the store rolls them back. The trigger name is fixed, so a second block() needs the first
    // trigger dropped.
    void block(const std::string &when) {
        exec("CREATE TRIGGER blocked " + when + " BEGIN SELECT RAISE(ABORT, 'blocked by test'); END");
    }
};

TEST_F(TreeTest, NewRowsGoAfterTheirLastSibling) {
    int32_t folder = must(store().add_folder("folder", -1));
    int32_t first = must(store().add_server("first", folder));
    EXPECT_EQ(position(first), 1) << "the first child of an empty folder";
    int32_t a = must(store().add_server("a", -1));
    place(a, 7, 0);
    int32_t b = must(store().add_server("b", -1));
    place(b, 7, 4);
    // The siblings under parent 7 hold positions 0 and 4, so the new row gets 4 + 1 = 5. Counting
    // the siblings would give 3 and put it before an existing row.
    EXPECT_EQ(position(must(store().add_folder("c", 7))), 5);

    db::NodeRecord f = node(folder);
    EXPECT_TRUE(f.is_folder);
    EXPECT_FALSE(f.is_expanded);
    EXPECT_EQ(f.parent_id, -1);
    db::NodeRecord s = node(first);
    EXPECT_FALSE(s.is_folder);
    EXPECT_EQ(s.protocol, "RDP");
    EXPECT_EQ(s.security_protocol, "Auto");
    EXPECT_EQ(count("SELECT level FROM servers WHERE id = " + std::to_string(first)), 1);
    EXPECT_EQ(count("SELECT level FROM servers WHERE id = " + std::to_string(folder)), 0);
}

TEST_F(TreeTest, ProtocolOfNewConnections) {
    struct Case {
        const char *requested;
        const char *protocol;
        const char *port;
    };
    // The protocol name is matched by case: "ssh" is not "SSH" and falls back to RDP with port
    // 3389.
    for (const Case &c : {Case{"SSH", "SSH", "22"}, Case{"VNC", "VNC", "5900"}, Case{"ssh", "RDP", "3389"},
                          Case{"RDP", "RDP", "3389"}}) {
        SCOPED_TRACE(c.requested);
        int32_t id = must(store().add_server_with_protocol("conn", -1, c.requested));
        EXPECT_EQ(must(store().get_protocol(id)), c.protocol);
        EXPECT_EQ(store().get_server_details(id).port, c.port);
    }
}

// A new SSH or VNC connection is one row, written with its protocol and port: never an RDP
// connection that a later statement was to change.
TEST_F(TreeTest, ANewConnectionIsWrittenWhole) {
    // Any UPDATE on servers now fails, so an insert that was completed by a second statement could
    // not succeed.
    block("BEFORE UPDATE ON servers");
    for (const char *protocol : {"SSH", "VNC"}) {
        SCOPED_TRACE(protocol);
        const int32_t id = must(store().add_server_with_protocol("conn", -1, protocol));
        EXPECT_EQ(must(store().get_protocol(id)), protocol);
        EXPECT_EQ(store().get_server_details(id).port, std::string(protocol) == "SSH" ? "22" : "5900");
    }
}

TEST_F(TreeTest, StoredProtocolReadsAsOneOfThree) {
    int32_t id = must(store().add_server("conn", -1));
    // The keys are SQL literals pasted into the statement, hence the quotes inside them and the
    // bare NULL.
    for (auto [stored, expected] : std::map<std::string, std::string>{{"NULL", "RDP"},
                                                                      {"''", "RDP"},
                                                                      {"'vnc'", "RDP"},
                                                                      {"'Telnet'", "RDP"},
                                                                      {"'VNC'", "VNC"},
                                                                      {"'SSH'", "SSH"}}) {
        exec("UPDATE servers SET protocol = " + stored + " WHERE id = " + std::to_string(id));
        EXPECT_EQ(must(store().get_protocol(id)), expected) << stored;
    }
    // A missing row is an error, unlike an unknown stored protocol, which reads as RDP.
    auto missing = store().get_protocol(id + 1);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, db::DbError::Kind::NoRow);
}

TEST_F(TreeTest, AllNodesReadUnreadableChoicesAsDefaultsButFailOnBrokenIds) {
    int32_t id = must(store().add_server("conn", -1));
    // Three values the store would not write: a NULL, a blob in a text column and a flag of 2.
    // None of them may make the tree unreadable.
    exec("UPDATE servers SET security_protocol = NULL, protocol = x'05', is_expanded = 2 WHERE id = " +
         std::to_string(id));
    db::NodeRecord n = node(id);
    EXPECT_EQ(n.security_protocol, "Auto");
    EXPECT_EQ(n.protocol, "RDP");
    EXPECT_FALSE(n.is_expanded) << "only the stored value 1 is true";

    // A parent id has no default to fall back on. Text in its place fails the whole read, not just
    // this row, and the error carries the index of the offending column.
    exec("UPDATE servers SET parent_id = 'top' WHERE id = " + std::to_string(id));
    auto nodes = store().get_all_nodes();
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().kind, db::DbError::Kind::ColumnType);
    EXPECT_EQ(nodes.error().column, 4);
}

TEST_F(TreeTest, DescendantWalk) {
    int32_t top = must(store().add_folder("top", -1));
    int32_t mid = must(store().add_folder("mid", top));
    int32_t low = must(store().add_folder("low", mid));
    int32_t leaf = must(store().add_server("leaf", low));
    int32_t other = must(store().add_server("other", -1));
    // The walk starts at the first argument and climbs through the parents: leaf, low, mid, top. A
    // row counts as its own descendant, and -1 has no row to start from.
    EXPECT_TRUE(store().is_descendant(leaf, top));
    EXPECT_TRUE(store().is_descendant(other, other));
    EXPECT_FALSE(store().is_descendant(-1, top));
    EXPECT_FALSE(store().is_descendant(top, leaf));
    EXPECT_FALSE(store().is_descendant(other, top));
    EXPECT_FALSE(store().is_descendant(leaf + 100, top)) << "a missing row ends the walk";
}

TEST_F(TreeTest, ParentCycleEndsTheWalkInsteadOfHanging) {
    int32_t a = must(store().add_folder("a", -1));
    int32_t b = must(store().add_folder("b", a));
    // Now a's parent is b and b's parent is a. Climbing from c goes b, a, b, a and reaches neither
    // `outside` nor the top level, so the walk needs an end of its own.
    place(a, b, 1);
    int32_t c = must(store().add_folder("c", b));
    int32_t outside = must(store().add_folder("outside", -1));
    EXPECT_TRUE(store().is_descendant(c, outside)) << "a chain caught in a cycle refuses the move";

    // Collecting the subtree of a would come back to a through b. The delete reports InvalidQuery,
    // and all four rows, a, b, c and outside, stay.
    auto deleted = store().delete_server_recursive(a);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().kind, db::DbError::Kind::InvalidQuery);
    EXPECT_EQ(count("SELECT COUNT(*) FROM servers"), 4) << "nothing is deleted";
}

TEST_F(TreeTest, ExpansionFlags) {
    int32_t id = must(store().add_folder("f", -1));
    // A stored 2 reads as collapsed, so the toggle must go by that reading and store 1. Negating
    // the raw value in SQL would give 0 and leave the folder closed.
    exec("UPDATE servers SET is_expanded = 2 WHERE id = " + std::to_string(id));
    EXPECT_TRUE(must(store().toggle_folder_expansion(id)));
    EXPECT_EQ(count("SELECT is_expanded FROM servers WHERE id = " + std::to_string(id)), 1);
    EXPECT_FALSE(must(store().toggle_folder_expansion(id)));
    must(store().set_folder_expanded(id, true));
    EXPECT_TRUE(node(id).is_expanded);
    EXPECT_TRUE(store().set_folder_expanded(id + 50, true).ok()) << "a missing id changes nothing";
    // Setting a flag on a missing row passes quietly, but a toggle has to return the new state and
    // has none to report, so it fails with NoRow.
    EXPECT_EQ(store().toggle_folder_expansion(id + 50).error().kind, db::DbError::Kind::NoRow);
}

TEST_F(TreeTest, RenameAndParent) {
    int32_t folder = must(store().add_folder("f", -1));
    int32_t id = must(store().add_server("old", folder));
    // The quotes and the "?1" would upset a statement built by pasting the name in. They must come
    // back unchanged.
    must(store().update_name(id, "Büro 'quoted' ?1"));
    EXPECT_EQ(node(id).name, "Büro 'quoted' ?1");
    EXPECT_EQ(must(store().get_parent_id(id)), folder);
    EXPECT_EQ(store().get_parent_id(id + 9).error().kind, db::DbError::Kind::NoRow);
}

TEST_F(TreeTest, DuplicateCopiesAConnectionDirectlyAfterIt) {
    int32_t folder = must(store().add_folder("f", -1));
    int32_t one = must(store().add_server("one", folder));
    int32_t two = must(store().add_server_with_protocol("two", folder, "VNC"));
    int32_t three = must(store().add_server("three", folder));
    ASSERT_EQ(position(two), 2);
    // One connection gets RDP, SSH and VNC details as well as a share, although its protocol is
    // VNC. The copy has to carry all of them, not only those of the current protocol. Values such
    // as port 5901 differ from the defaults, so a copy filled with defaults would be noticed.
    db::RdpDetails rdp;
    rdp.ip = "10.0.0.2";
    rdp.resolution = "1280x720";
    must(store().update_server_details(two, rdp));
    must(store().update_server_password(two, "secret"));
    must(store().save_server_share(two, "/srv/data", "Data", false, true));
    db::SshDetails ssh;
    ssh.identity_file = "~/.ssh/id";
    must(store().update_ssh_details(two, ssh));
    db::VncDetails vnc;
    vnc.ip = "10.0.0.2";
    vnc.port = 5901;
    vnc.view_only = true;
    vnc.color_depth = "LowColor";
    must(store().update_vnc_details(two, vnc));

    // The copy takes position 2 + 1 = 3, which moves "three" from 3 to 4, while "one" and "two"
    // stay where they are.
    int32_t copy = must(store().duplicate_server(two, "two (copy)"));
    EXPECT_EQ(position(one), 1);
    EXPECT_EQ(position(two), 2);
    EXPECT_EQ(position(copy), 3);
    EXPECT_EQ(position(three), 4);
    db::NodeRecord n = node(copy);
    EXPECT_EQ(n.name, "two (copy)");
    EXPECT_EQ(n.parent_id, folder);
    EXPECT_EQ(n.protocol, "VNC");
    EXPECT_EQ(store().get_server_details(copy), store().get_server_details(two));
    // The password is deliberately the exception: "secret" stays with the source and the copy
    // reads as having none.
    EXPECT_EQ(must(store().get_server_password(copy)), "");
    EXPECT_EQ(must(store().get_vnc_details(copy)), must(store().get_vnc_details(two)));
    EXPECT_EQ(must(store().get_ssh_details(copy)).identity_file, "~/.ssh/id");
    auto share = must(store().get_server_share(copy));
    ASSERT_TRUE(share);
    // The share is copied under the new server id, but its last flag, saved as true on the source,
    // is false on the copy.
    EXPECT_EQ(*share, (db::ServerShare{copy, "/srv/data", "Data", false, false}));
}

TEST_F(TreeTest, DuplicateThatFailsWritesNothing) {
    int32_t folder = must(store().add_folder("f", -1));
    auto refused = store().duplicate_server(folder, "copy");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, db::DbError::Kind::InvalidQuery);
    EXPECT_EQ(store().duplicate_server(folder + 10, "copy").error().kind, db::DbError::Kind::NoRow);

    int32_t a = must(store().add_server("a", folder));
    int32_t b = must(store().add_server("b", folder));
    // Without a server_vnc row on the source there would be nothing to insert into that table, and
    // the trigger would not fire.
    must(store().update_vnc_details(a, {}));
    block("BEFORE INSERT ON server_vnc");
    ASSERT_FALSE(store().duplicate_server(a, "a (copy)").ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM servers"), 3);
    // Making room for the copy after a (position 1) means moving b from 2 to 3. Reading 2 here
    // shows that this shift did not outlive the failed insert.
    EXPECT_EQ(position(b), 2) << "the siblings' positions are rolled back too";
}

TEST_F(TreeTest, RecursiveDeleteListsChildrenBeforeTheirFolder) {
    int32_t folder = must(store().add_folder("f", -1));
    int32_t conn = must(store().add_server("c", folder));
    int32_t sub = must(store().add_folder("sub", folder));
    int32_t inner = must(store().add_server("inner", sub));
    int32_t kept = must(store().add_server("kept", -1));
    must(store().save_server_share(inner, "/srv", "S", true, true));
    must(store().update_ssh_details(conn, {}));

    // The returned ids put each folder after everything inside it: inner before sub, and folder
    // last. A caller can work through the list without meeting a child whose folder has already
    // been handled.
    EXPECT_EQ(must(store().delete_server_recursive(folder)),
              (std::vector<int32_t>{conn, inner, sub, folder}));
    auto nodes = must(store().get_all_nodes());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, kept);
    // Neither count can be negative, so a sum of 0 means both side tables are empty.
    EXPECT_EQ(count("SELECT COUNT(*) FROM server_shares") + count("SELECT COUNT(*) FROM server_ssh"), 0);
    EXPECT_EQ(must(store().delete_server_recursive(kept)), std::vector<int32_t>{kept});
}

TEST_F(TreeTest, RecursiveDeleteThatFailsDeletesNothing) {
    int32_t folder = must(store().add_folder("f", -1));
    must(store().add_server("first", folder));
    int32_t last = must(store().add_server("last", folder));
    // Only the delete of `last` is refused; its sibling and the folder could be deleted on their
    // own. All three rows must still be there afterwards.
    block("BEFORE DELETE ON servers WHEN old.id = " + std::to_string(last));
    auto deleted = store().delete_server_recursive(folder);
    ASSERT_FALSE(deleted.ok());
    EXPECT_NE(deleted.error().message.find("blocked by test"), std::string::npos);
    EXPECT_EQ(count("SELECT COUNT(*) FROM servers"), 3);
}

// A side row whose delete fails so that SQLite ends the transaction with it (as a full disk or an
// I/O error may) fails the delete there: no row is deleted afterwards, each a change of its own,
// behind a failure.
TEST_F(TreeTest, RecursiveDeleteThatSqliteCutsShortDeletesNothing) {
    int32_t folder = must(store().add_folder("f", -1));
    int32_t first = must(store().add_server("first", folder));
    must(store().add_server("last", folder));
    must(store().update_vnc_details(first, {}));
    // RAISE(ROLLBACK) ends the whole transaction, not just the statement, so a DELETE sent after
    // it would commit by itself. The WHEN condition lets the trigger fire only while the servers
    // row still exists, that is, when the side row is deleted ahead of it.
    exec(
        "CREATE TRIGGER cut BEFORE DELETE ON server_vnc "
        "WHEN (SELECT COUNT(*) FROM servers WHERE id = old.server_id) = 1 "
        "BEGIN SELECT RAISE(ROLLBACK, 'cut short by test'); END");
    auto deleted = store().delete_server_recursive(folder);
    ASSERT_FALSE(deleted.ok());
    EXPECT_NE(deleted.error().message.find("cut short by test"), std::string::npos) << deleted.error().text();
    EXPECT_EQ(count("SELECT COUNT(*) FROM servers"), 3);
}

TEST_F(TreeTest, StoreOperationsComposeWithACallersTransaction) {
    int32_t folder = must(store().add_folder("f", -1));
    int32_t conn = must(store().add_server("c", folder));
    // SQLite refuses a BEGIN inside an open transaction, so the store operations must nest in this
    // one without starting or committing their own. The ROLLBACK then undoes both, leaving the
    // original folder and connection.
    exec("BEGIN");
    must(store().duplicate_server(conn, "copy"));
    must(store().delete_server_recursive(folder));
    exec("ROLLBACK");
    EXPECT_EQ(count("SELECT COUNT(*) FROM servers"), 2);

    exec("BEGIN");
    int32_t copy = must(store().duplicate_server(conn, "copy"));
    // This refusal must leave the caller's transaction open, or the COMMIT below would fail and
    // the copy made before it could be lost.
    EXPECT_FALSE(store().duplicate_server(folder, "refused").ok());
    exec("COMMIT");
    EXPECT_EQ(node(copy).name, "copy") << "a failed operation undoes only its own statements";
}

TEST_F(TreeTest, MoveItem) {
    int32_t folder = must(store().add_folder("folder", -1));  // top 1
    int32_t target = must(store().add_server("target", -1));  // top 2
    int32_t later = must(store().add_server("later", -1));    // top 3
    int32_t dragged = must(store().add_server("dragged", folder));
    // Moving target and later to 5 and 6 leaves a gap after the folder at 1, so the expected
    // positions can come only from the stored values and not from counting rows.
    place(target, -1, 5);
    place(later, -1, 6);

    // Dropping onto a connection places the row directly after it, under the same parent: 5 + 1 =
    // 6, which pushes `later` from 6 to 7.
    must(store().move_item(dragged, target));
    EXPECT_EQ(node(dragged).parent_id, -1);
    EXPECT_EQ(position(dragged), 6);
    EXPECT_EQ(position(later), 7);
    EXPECT_EQ(position(target), 5);

    // Dropping onto a folder makes the row its child. The folder is empty at this point, so the
    // position is 1.
    must(store().move_item(dragged, folder));
    EXPECT_EQ(node(dragged).parent_id, folder);
    EXPECT_EQ(position(dragged), 1);
    EXPECT_TRUE(node(folder).is_expanded) << "dropping onto a folder opens it";

    // A target of -1 appends to the top level. The highest position there is still 7, because the
    // gap left by the previous move was not closed, so the row gets 8.
    must(store().move_item(dragged, -1));
    EXPECT_EQ(node(dragged).parent_id, -1);
    EXPECT_EQ(position(dragged), 8);

    // Dropping a row onto itself is a successful move that changes nothing.
    must(store().move_item(dragged, dragged));
    EXPECT_EQ(position(dragged), 8);
    EXPECT_EQ(store().move_item(dragged, 999).error().kind, db::DbError::Kind::NoRow);
    EXPECT_TRUE(store().move_item(999, folder).ok()) << "a missing dragged row changes nothing";
}

// A move whose second statement fails moves nothing: neither the siblings' shift nor the opening
// of the folder it was dropped on stays.
TEST_F(TreeTest, MoveThatFailsHalfwayMovesNothing) {
    int32_t folder = must(store().add_folder("folder", -1));
    int32_t target = must(store().add_server("target", -1));
    int32_t later = must(store().add_server("later", -1));
    int32_t dragged = must(store().add_server("dragged", -1));
    // The dragged row is parked under parent 44, away from the other rows, so a changed parent or
    // a shift of `later` from 3 can be told apart from the starting state.
    place(dragged, 44, 0);
    struct Case {
        int32_t target;
        const char *blocked;
    };
    // Each case blocks a different step. UPDATE OF fires only for statements that set the named
    // column, so shifting positions is let through and the change of parent, or the opening of the
    // folder, is what fails.
    for (const Case c : {Case{target, "BEFORE UPDATE OF parent_id ON servers"},
                         Case{folder, "BEFORE UPDATE OF is_expanded ON servers"}}) {
        SCOPED_TRACE(c.blocked);
        block(c.blocked);
        ASSERT_FALSE(store().move_item(dragged, c.target).ok());
        EXPECT_EQ(position(later), 3) << "the siblings' shift is rolled back";
        EXPECT_EQ(node(dragged).parent_id, 44);
        EXPECT_FALSE(node(folder).is_expanded);
        // The next round creates a trigger of the same name, which would fail if this one were
        // still there.
        exec("DROP TRIGGER blocked");
    }
}

}  // namespace
