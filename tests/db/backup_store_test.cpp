/*
 * Runs backups through a real SQLite store: export reads the tables into a document, import writes
 * a document below a new "Imported" folder, and the encrypted variants do the same through an
 * envelope. Tests fill the store through its own methods and use raw SQL for states those might
 * not produce, such as NULLs, cycles and broken text. Results are read back by a second export or
 * straight from the tables. Where a test needs an untouched target, fresh_store() opens a second
 * database while the first stays open.
 */
#include "backup_store_fixture.h"
#include "db/transfer/envelope.h"
#include "db/transfer/utc_date.h"
#include "peers/log_capture.h"

using namespace db::transfer;
using namespace backup_test;

TEST_F(BackupStoreTest, ExportWalksFolderBlocksDepthFirst) {
    // Items are created out of tree order, with b1 before a1, so a walk that simply followed row
    // ids would give another result.
    const int32_t a = add_folder("A");
    add_server("x");
    const int32_t b = add_folder("B");
    add_server("b1", b);
    add_server("a1", a);
    const int32_t a2 = add_folder("A2", a);
    const int32_t c1 = add_server("c1", a2);
    // Unreachable: below a connection, below a missing row, and a two-folder cycle.
    add_server("under connection", c1);
    exec(
        "INSERT INTO servers (name, is_folder, is_expanded, level, parent_id, position) "
        "VALUES ('orphan', 0, 0, 1, 9999, 1)");
    // Each folder is the other's parent, so neither hangs from the top level. A walk that starts
    // at the top does not meet them, and "in loop" stays out with them.
    exec(
        "INSERT INTO servers (id, name, is_folder, is_expanded, level, parent_id, position) "
        "VALUES (500, 'loop1', 1, 0, 0, 501, 1), (501, 'loop2', 1, 0, 0, 500, 1), "
        "(502, 'in loop', 0, 0, 1, 500, 1)");

    auto backup = export_backup(store());
    ASSERT_TRUE(backup.ok()) << backup.error().display_text();
    EXPECT_EQ(backup->format, "quintaris-backup");
    EXPECT_EQ(backup->format_version, 1u);
    EXPECT_EQ(backup->app_version, "0.4.1");
    EXPECT_EQ(backup->exported_at, utc_date_text());

    std::vector<std::tuple<std::string, uint32_t, std::optional<uint32_t>>> walked;
    for (const BackupItem &item : backup->items) walked.emplace_back(item.name, item.ref, item.parent_ref);
    // A folder's children are written as one block before any of them is entered, and the folder
    // met last is entered first. The top level gives A, x, B; then comes B's block with b1, then
    // A's with a1 and A2, then A2's with c1. Refs count up in that order, so a parent's ref is
    // smaller than its children's.
    const std::vector<std::tuple<std::string, uint32_t, std::optional<uint32_t>>> expected = {
        {"A", 1, std::nullopt}, {"x", 2, std::nullopt}, {"B", 3, std::nullopt}, {"b1", 4, 3u},
        {"a1", 5, 1u},          {"A2", 6, 1u},          {"c1", 7, 6u}};
    EXPECT_EQ(walked, expected);
}

TEST_F(BackupStoreTest, ExportTakesColumnsAsStoredAndNeverAPassword) {
    const int32_t plain = add_server("plain");
    // Raw SQL puts in NULLs and odd values. The checks below expect a NULL protocol to read as
    // RDP, a NULL clipboard flag as on, a NULL microphone flag as off, and an audio flag of 2 as
    // off. Port and resolution leave as stored; tidying them is the import's work.
    exec(
        "UPDATE servers SET protocol = NULL, enable_clipboard = NULL, enable_audio = 2, enable_microphone = "
        "NULL, "
        "password = 'hunter2', ip = NULL, port = ' 03389 ', resolution = 'weird' WHERE name = 'plain'");
    must(store().save_server_share(plain, "/srv/share", "Share", false, false));
    add_server("lower", -1);
    // Protocol names match by exact case: "ssh" is exported as it stands but gets no SSH record.
    exec("UPDATE servers SET protocol = 'ssh', enable_microphone = 1 WHERE name = 'lower'");
    add_server("ssh without settings", -1, "SSH");
    add_server("vnc without settings", -1, "VNC");
    const int32_t box = add_server("box", -1, "SSH");
    db::SshDetails ssh;
    ssh.identity_file = "/k";
    ssh.jump_host = "j";
    ssh.keepalive_secs = 45;
    ssh.forward_agent = true;
    must(store().update_ssh_details(box, ssh));
    // What the inspector keeps for a connection that shares no folder.
    const int32_t unshared = add_server("unshared");
    must(store().save_server_share(unshared, "", "Quintaris", true, false));

    auto backup = export_backup(store());
    ASSERT_TRUE(backup.ok()) << backup.error().display_text();
    // Searches the whole text, so the password would be found under any member name.
    EXPECT_EQ(backup->to_json().find("hunter2"), std::string::npos);

    const BackupItem *p = find_item(*backup, "plain");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->protocol, "RDP");
    EXPECT_TRUE(p->enable_clipboard);
    EXPECT_FALSE(p->enable_audio);
    EXPECT_FALSE(p->enable_microphone);
    EXPECT_EQ(p->ip, "");
    EXPECT_EQ(p->port, " 03389 ");
    EXPECT_EQ(p->resolution, "weird");
    EXPECT_EQ(p->share, (BackupShare{"/srv/share", "Share", false}));

    const BackupItem *lower = find_item(*backup, "lower");
    EXPECT_EQ(lower->protocol, "ssh");
    EXPECT_TRUE(lower->enable_microphone);
    EXPECT_FALSE(lower->ssh.has_value());
    EXPECT_FALSE(lower->share.has_value());

    // Connections whose settings were not filled in still export a complete record, made of the
    // default values.
    EXPECT_EQ(find_item(*backup, "ssh without settings")->ssh, (BackupSsh{"", "", 30, false}));
    EXPECT_EQ(find_item(*backup, "vnc without settings")->vnc, (BackupVnc{"TLS", false, true, "TrueColor"}));
    EXPECT_EQ(find_item(*backup, "box")->ssh, (BackupSsh{"/k", "j", 45, true}));
    // The row saved above has a label but an empty path, and without a path there is no share to
    // export.
    EXPECT_FALSE(find_item(*backup, "unshared")->share.has_value());
}

TEST_F(BackupStoreTest, DamagedTextIsWrittenWithReplacementCharacters) {
    add_server("placeholder");
    // The casts store raw bytes as text without checking them. 0xFF cannot occur in UTF-8, and
    // 0xC3 announces a second byte that 0x28 cannot be.
    exec("UPDATE servers SET name = CAST(X'61FF62' AS TEXT), ip = CAST(X'C328' AS TEXT)");
    auto backup = export_backup(store());
    ASSERT_TRUE(backup.ok());
    // Parsing the written text again shows that the damaged bytes did not make the file itself
    // unreadable.
    auto reread = Backup::parse(backup->to_json_pretty());
    ASSERT_TRUE(reread.ok()) << reread.error().display_text();
    EXPECT_EQ(reread->items[0].name, "a\uFFFDb");
    // Only 0xC3 is replaced. 0x28 is a valid character by itself and stays as the bracket.
    EXPECT_EQ(reread->items[0].ip, "\uFFFD(");
}

TEST_F(BackupStoreTest, ExportFailsOnAnUnreadableRowAndWarnsOnADroppedSetting) {
    const int32_t box = add_server("box", -1, "SSH");
    // SQLite's flexible column types let the word "often" into a column meant for a number.
    exec(
        "INSERT INTO server_ssh (server_id, identity_file, jump_host, keepalive_secs, forward_agent) VALUES "
        "(" +
        std::to_string(box) + ", '', '', 'often', 0)");
    add_server("fine");
    {
        // The capture must exist before the export to see its warning, and the block ends it
        // before the export that is meant to fail.
        peers::LogCapture log;
        auto backup = export_backup(store());
        ASSERT_TRUE(backup.ok()) << backup.error().display_text();
        // Unreadable side settings cost the connection only its SSH record; the connection stays
        // in the backup and the log names its id.
        EXPECT_FALSE(find_item(*backup, "box")->ssh.has_value());
        EXPECT_TRUE(log.contains("SSH settings of connection " + std::to_string(box) + " left out"));
    }
    // Here the bad value sits in the servers row itself, and the whole export fails instead of
    // leaving the row out.
    exec("UPDATE servers SET position = 'first' WHERE name = 'fine'");
    auto failed = export_backup(store());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), TransferError::Kind::StoreError);
}

TEST_F(BackupStoreTest, ExportThenImportRestoresTheTree) {
    const int32_t work = add_folder("Work");
    must(store().set_folder_expanded(work, true));
    const int32_t rdp = add_server("Desk \u00e9", work);
    // The settings differ from what the import falls back to, for instance port 3390 against 3389
    // and quality "Best" against "Medium". A value lost on the way therefore cannot pass as a
    // default.
    db::RdpDetails details;
    details.ip = "10.1.2.3";
    details.port = "3390";
    details.username = "CORP\\ann";
    details.resolution = "1280x720";
    details.resolution_scale = "85%";
    details.enable_clipboard = false;
    details.enable_audio = false;
    details.security_protocol = "NLA";
    details.quality = "Best";
    must(store().update_server_details(rdp, details));
    must(store().save_server_share(rdp, "/srv/data", "Data", false, true));
    // Gives the rows present so far a password, so that the count near the end has something to
    // catch.
    exec("UPDATE servers SET password = 'hunter2'");
    const int32_t inner = add_folder("Inner", work);
    const int32_t ssh = add_server("Shell", inner, "SSH");
    db::SshDetails ssh_details;
    ssh_details.ip = "shell.example";
    ssh_details.port = 2222;
    ssh_details.username = "CORP\\bob";
    ssh_details.identity_file = "/home/u/.ssh/id";
    // Two hops, with a user, a port and a bracketed IPv6 address: a form the import's name rules
    // have to let through unchanged.
    ssh_details.jump_host = "ops@bastion:2200,[fd00::1]";
    // The largest interval the import keeps; anything above it is lowered to 3600.
    ssh_details.keepalive_secs = 3600;
    must(store().update_ssh_details(ssh, ssh_details));
    // The struct is reused, so this second connection shares the port, key file and interval and
    // differs only in the fields set here. An IPv6 zone and a user name ending in "$" must both
    // survive.
    ssh_details.ip = "fe80::1%eth0";
    ssh_details.username = "svc$";
    ssh_details.jump_host.clear();
    must(store().update_ssh_details(add_server("Machine account", inner, "SSH"), ssh_details));
    const int32_t vnc = add_server("Screen", -1, "VNC");
    db::VncDetails vnc_details;
    vnc_details.ip = "screen.example";
    vnc_details.port = 5901;
    vnc_details.security_mode = "Standard";
    vnc_details.view_only = true;
    vnc_details.shared_session = false;
    vnc_details.color_depth = "LowColor";
    must(store().update_vnc_details(vnc, vnc_details));

    auto original = export_backup(store());
    ASSERT_TRUE(original.ok());
    // Two folders, one RDP, two SSH and one VNC connection, the same split the import summary has
    // to report.
    ASSERT_EQ(original->items.size(), 6u);

    db::Database &target = fresh_store();
    auto summary = import_backup(target, *original, ACCEPT_ALL);
    ASSERT_TRUE(summary.ok()) << summary.error().display_text();
    EXPECT_EQ(summary->folder_count, 2u);
    EXPECT_EQ(summary->rdp_count, 1u);
    EXPECT_EQ(summary->ssh_count, 2u);
    EXPECT_EQ(summary->refused_ssh_count, 0u);
    EXPECT_EQ(summary->vnc_count, 1u);
    EXPECT_EQ(summary->skipped_share_count, 0u);

    auto restored = export_backup(target);
    ASSERT_TRUE(restored.ok());
    // One more than was exported, for the folder the import creates around the tree.
    ASSERT_EQ(restored->items.size(), 7u);
    const BackupItem &imported = restored->items[0];
    EXPECT_EQ(imported.name, "Imported " + utc_date_text());
    EXPECT_TRUE(imported.is_folder);
    EXPECT_TRUE(imported.expanded);
    EXPECT_EQ(imported.position, 1);
    EXPECT_EQ(summary->folder_id, must(target.get_all_nodes()).front().id);
    // The new folder takes ref 1 and moves the others up by one. "Work" goes from ref 1 without a
    // parent to ref 2 below 1, and "Desk é" from parent 1 to parent 2. With that shift applied,
    // whole items must be equal, positions included.
    for (size_t i = 0; i < original->items.size(); ++i) {
        BackupItem expected = original->items[i];
        expected.ref += 1;
        expected.parent_ref = expected.parent_ref ? *expected.parent_ref + 1 : 1;
        EXPECT_EQ(restored->items[i + 1], expected) << expected.name;
    }
    SQLite::Statement passwords(target.connection(), "SELECT COUNT(*) FROM servers WHERE password <> ''");
    ASSERT_TRUE(passwords.executeStep());
    EXPECT_EQ(passwords.getColumn(0).getInt(), 0);
    // The source tree has a single share, so the first row is the one to look at. A backup's share
    // record has no enabled flag, and the import stores the share switched off.
    SQLite::Statement enabled(target.connection(), "SELECT enabled FROM server_shares");
    ASSERT_TRUE(enabled.executeStep());
    EXPECT_EQ(enabled.getColumn(0).getInt(), 0);
}

TEST_F(BackupStoreTest, ImportCleansAndChecksEveryValue) {
    // The ref of 0 is a placeholder; add() below overwrites it.
    auto item = [](const std::string &name, const std::string &protocol = "RDP") {
        BackupItem i = connection(0, std::nullopt, protocol);
        i.name = name;
        return i;
    };
    std::vector<BackupItem> items;
    auto add = [&](BackupItem i) {
        // Numbers the items from 1 in the order they are added, which keeps refs unique as the
        // checks require.
        i.ref = uint32_t(items.size() + 1);
        items.push_back(std::move(i));
    };
    add(item(std::string(300, 'n')));
    // Spaces, a tab, control characters and U+0085: nothing is left after cleaning, so the item is
    // stored as "Unnamed".
    add(item(" \t\x01\x7f\u0085 "));
    BackupItem tabbed = item("a\tb");
    tabbed.enable_microphone = true;
    // Surrounding spaces, a plus sign and leading zeros are accepted, and the port is stored as
    // 22.
    tabbed.port = " +0022 ";
    tabbed.resolution = "1920x1080";
    tabbed.resolution_scale = "85%";
    tabbed.security_protocol = "NLA";
    tabbed.quality = "Good";
    add(tabbed);
    // The lower-case protocol is not recognised, so the item becomes RDP: its SSH record is
    // dropped and its port falls back to 3389, not 22. The capital X, the space before the percent
    // sign, "nla" and "High" miss the accepted spellings and fall back too.
    BackupItem lower = item("lower ssh", "ssh");
    lower.port = "22x";
    lower.resolution = "1920X1080";
    lower.resolution_scale = "85 %";
    lower.security_protocol = "nla";
    lower.quality = "High";
    lower.ssh = BackupSsh{"/k", "", 5, true};
    add(lower);
    // Just outside both ends of the range 1 to 65535, a negative number and no number: each ends
    // as VNC's 5900.
    for (const char *port : {"0", "65536", "-22", ""}) {
        BackupItem p = item(std::string("port [") + port + "]", "VNC");
        p.port = port;
        add(p);
    }
    BackupItem standard = item("vnc lower standard", "VNC");
    // Only the security mode is misspelt. It falls back to TLS, while the view-only flag and the
    // colour depth of the same record are kept.
    standard.vnc = BackupVnc{"standard", true, false, "HighColor"};
    add(standard);
    BackupItem ssh = item("ssh agent", "SSH");
    // The path loses its outer spaces, 7200 seconds are cut to 3600, and agent forwarding is
    // stored as off although the file asks for it.
    ssh.ssh = BackupSsh{"  /id  ", "bastion", 7200, true};
    // An SSH connection stores no share, and dropping it does not add to the count of skipped
    // shares.
    ssh.share = BackupShare{"/srv", "Data", true};
    add(ssh);
    add(item("ssh bare", "SSH"));
    BackupItem long_label = item("long label");
    // 40 characters exceed the 31 that LABEL_RULE allows, which makes this the one share counted
    // as skipped.
    long_label.share = BackupShare{"/srv", std::string(40, 'L'), true};
    add(long_label);
    BackupItem good_share = item("good share");
    good_share.share = BackupShare{"/srv/data\t", "Data", false};
    add(good_share);
    // A share without a folder is no share: neither stored nor counted as left out.
    for (const char *path : {"", " \t"}) {
        BackupItem no_folder = item("no folder " + std::to_string(items.size()));
        no_folder.share = BackupShare{path, "Quintaris", true};
        add(no_folder);
    }
    // Connection records on a folder are ignored, but the folder itself is still created.
    BackupItem folder_with_records = folder(0);
    folder_with_records.name = "folder";
    folder_with_records.ssh = BackupSsh{};
    folder_with_records.share = BackupShare{"/srv", "x", true};
    add(folder_with_records);

    auto summary = import_backup(store(), document(items), LABEL_RULE);
    ASSERT_TRUE(summary.ok()) << summary.error().display_text();
    EXPECT_EQ(summary->skipped_share_count, 1u);

    // Rows are looked up by their cleaned names, so a row that is found confirms the cleaning as
    // well.
    EXPECT_EQ(column(std::string(256, 'n'), "protocol"), "RDP");
    EXPECT_EQ(column("Unnamed", "port"), "3389");
    // The file had the microphone switched on; the import stores it as off.
    EXPECT_EQ(column("ab", "enable_microphone"), "0");
    EXPECT_EQ(column("ab", "port"), "22");
    EXPECT_EQ(column("ab", "resolution"), "1920x1080");
    EXPECT_EQ(column("ab", "resolution_scale"), "85%");
    EXPECT_EQ(column("ab", "security_protocol"), "NLA");
    EXPECT_EQ(column("ab", "quality"), "Good");
    EXPECT_EQ(column("ab", "password"), "");
    EXPECT_EQ(column("lower ssh", "protocol"), "RDP");
    EXPECT_EQ(column("lower ssh", "port"), "3389");
    EXPECT_EQ(column("lower ssh", "resolution"), "Adaptive");
    EXPECT_EQ(column("lower ssh", "resolution_scale"), "100%");
    EXPECT_EQ(column("lower ssh", "security_protocol"), "Auto");
    EXPECT_EQ(column("lower ssh", "quality"), "Medium");
    EXPECT_EQ(side("server_ssh", "server_id", "lower ssh"), "<no row>");
    for (const char *port : {"0", "65536", "-22", ""})
        EXPECT_EQ(column(std::string("port [") + port + "]", "port"), "5900");
    EXPECT_EQ(side("server_vnc", "security_mode", "port [0]"), "TLS");
    EXPECT_EQ(side("server_vnc", "shared_session", "port [0]"), "1");
    EXPECT_EQ(side("server_vnc", "color_depth", "port [0]"), "TrueColor");
    EXPECT_EQ(side("server_vnc", "security_mode", "vnc lower standard"), "TLS");
    EXPECT_EQ(side("server_vnc", "view_only", "vnc lower standard"), "1");
    EXPECT_EQ(side("server_vnc", "color_depth", "vnc lower standard"), "HighColor");
    EXPECT_EQ(side("server_ssh", "identity_file", "ssh agent"), "/id");
    EXPECT_EQ(side("server_ssh", "keepalive_secs", "ssh agent"), "3600");
    EXPECT_EQ(side("server_ssh", "forward_agent", "ssh agent"), "0");
    EXPECT_EQ(side("server_shares", "server_id", "ssh agent"), "<no row>");
    EXPECT_EQ(side("server_ssh", "keepalive_secs", "ssh bare"), "30");
    EXPECT_EQ(side("server_shares", "server_id", "long label"), "<no row>");
    SQLite::Statement shares(store().connection(),
                             "SELECT COUNT(*) FROM server_shares t JOIN servers s ON s.id = t.server_id "
                             "WHERE s.name LIKE 'no folder %'");
    ASSERT_TRUE(shares.executeStep());
    EXPECT_EQ(shares.getColumn(0).getInt(), 0);
    EXPECT_EQ(side("server_shares", "local_path", "good share"), "/srv/data");
    EXPECT_EQ(side("server_shares", "read_only", "good share"), "0");
    EXPECT_EQ(side("server_shares", "enabled", "good share"), "0");
    EXPECT_EQ(column("folder", "is_folder"), "1");
    EXPECT_EQ(side("server_ssh", "server_id", "folder"), "<no row>");
    EXPECT_EQ(side("server_shares", "server_id", "folder"), "<no row>");
}

// ssh hands a jump hop to the user's shell: a file must not store a name that runs as a command.
TEST_F(BackupStoreTest, ImportLeavesOutSshEntriesWhoseNamesSshCannotTakeAndCleansEveryName) {
    auto ssh_item = [](uint32_t ref, const std::string &name, const std::string &ip, const std::string &user,
                       const std::string &jump) {
        BackupItem item = connection(ref, std::nullopt, "SSH");
        item.name = name;
        item.ip = ip;
        item.username = user;
        item.ssh = BackupSsh{"", jump, 30, false};
        return item;
    };
    BackupItem rdp = connection(6);
    rdp.name = "domain login";
    rdp.username = "DOMAIN\\alice";
    const Backup backup = document({
        ssh_item(1, "jump", "10.0.0.1", "", "root$IFS-v@127.0.0.1:41956"),
        ssh_item(2, "user", "10.0.0.1", "root;id", ""),
        ssh_item(3, "host", "h`id`", "", ""),
        ssh_item(4, "fine", " db.example ", "first.last", "ops@[fd00::1]:2222"),
        ssh_item(5, "\u202Egnp.exe bidi\x1b\x07\t\n" + std::string(10000, 'x'), "10.0.0.2", "", ""),
        rdp,
        // The target's user is ssh's own argument: domain logins and machine accounts pass, a "$"
        // that a shell would expand does not, and a hop's user keeps to plain words.
        ssh_item(7, "domain", "10.0.0.1", "CORP\\bob", ""),
        ssh_item(8, "machine", "10.0.0.1", "svc$", ""),
        ssh_item(9, "expands", "10.0.0.1", "svc$HOME", ""),
        ssh_item(10, "hop machine", "10.0.0.1", "", "svc$@bastion"),
    });
    // The document's own summary already predicts which SSH entries will be refused, and the
    // import has to arrive at the same numbers.
    EXPECT_EQ(backup.summary().ssh_count, 4u);
    EXPECT_EQ(backup.summary().refused_ssh_count, 5u);

    auto summary = import_backup(store(), backup, ACCEPT_ALL);
    ASSERT_TRUE(summary.ok()) << summary.error().display_text();
    EXPECT_EQ(summary->ssh_count, 4u);
    EXPECT_EQ(summary->refused_ssh_count, 5u);
    // A refused entry is left out as a whole, not stored with the bad field blanked.
    for (const char *refused : {"jump", "user", "host", "expands", "hop machine"})
        EXPECT_EQ(column(refused, "id"), "<no row>") << refused;
    EXPECT_EQ(column("domain", "username"), "CORP\\bob");
    EXPECT_EQ(column("machine", "username"), "svc$");
    EXPECT_EQ(column("fine", "ip"), "db.example");
    // Refused entries use up no position: "fine" is fourth in the document but first among the
    // stored ones.
    EXPECT_EQ(column("fine", "position"), "1");
    EXPECT_EQ(side("server_ssh", "jump_host", "fine"), "ops@[fd00::1]:2222");
    // The direction override and control characters are gone, with one space left before the x's.
    // "gnp.exe bidi " has 13 characters, so 243 x's fit into the limit of 256.
    const std::string name = "gnp.exe bidi " + std::string(256 - 13, 'x');
    EXPECT_EQ(column(name, "position"), "2");
    EXPECT_EQ(column("domain login", "username"), "DOMAIN\\alice") << "the rule is ssh's alone";
}

TEST_F(BackupStoreTest, ImportPlacesTheFolderLastAndOrdersSiblingsByPosition) {
    // Five connections occupy positions 1 to 5, so the import's folder has to come in at 6.
    for (int i = 0; i < 5; ++i) add_server("existing " + std::to_string(i));
    BackupItem top = folder(10);
    // With no siblings inside the new folder, the stored 3 becomes 1: positions give an order and
    // are not copied.
    top.position = 3;
    std::vector<BackupItem> items{top};
    // Document order e, b, d, a, c with positions 5, 2, 4, 1, 2: ties keep document order.
    const std::pair<const char *, int32_t> children[] = {{"e", 5}, {"b", 2}, {"d", 4}, {"a", 1}, {"c", 2}};
    uint32_t ref = 20;
    for (auto [name, position] : children) {
        BackupItem child = connection(ref++, 10);
        child.name = name;
        child.position = position;
        items.push_back(child);
    }
    auto summary = import_backup(store(), document(items), ACCEPT_ALL);
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(column("Imported " + utc_date_text(), "position"), "6");
    EXPECT_EQ(column("folder 10", "parent_id"), std::to_string(summary->folder_id));
    EXPECT_EQ(column("folder 10", "position"), "1");
    // Sorting by 1, 2, 2, 4, 5 and renumbering closes the gap and splits the tie: b precedes c in
    // the document, so b keeps 2 and c moves to 3.
    const std::pair<const char *, const char *> placed[] = {
        {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}};
    for (auto [name, position] : placed) EXPECT_EQ(column(name, "position"), position) << name;
}

TEST_F(BackupStoreTest, EmptyDocumentCreatesOnlyTheOpenedFolder) {
    auto summary = import_backup(store(), document({}), ACCEPT_ALL);
    ASSERT_TRUE(summary.ok());
    // The summary's counts cover the document's items only; the folder made by the import is not
    // among them.
    EXPECT_EQ(summary->folder_count + summary->rdp_count + summary->ssh_count + summary->vnc_count, 0u);
    auto nodes = must(store().get_all_nodes());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, summary->folder_id);
    EXPECT_EQ(nodes[0].name, "Imported " + utc_date_text());
    EXPECT_TRUE(nodes[0].is_expanded);
    EXPECT_EQ(nodes[0].position, 1);
}

TEST_F(BackupStoreTest, AFailedImportLeavesTheStoreExactlyAsItWas) {
    const int32_t kept = add_folder("kept");
    add_server("inside", kept, "SSH");
    // Rows that existed before the import make the comparison stricter: they must come back
    // unchanged, not merely the new ones vanish.
    const std::string before = dump_tables(store().connection());

    std::vector<BackupItem> items;
    for (uint32_t ref = 1; ref <= 50; ++ref) {
        BackupItem c = connection(ref, std::nullopt, ref % 2 ? "SSH" : "VNC");
        // Positions follow the refs, so the item renamed "last" is also the last sibling, and its
        // failure comes after the others have been inserted. Alternating protocols bring both
        // settings tables into play.
        c.position = int32_t(ref);
        items.push_back(c);
    }
    items.back().name = "last";
    // ABORT undoes only the failing INSERT and leaves the surrounding transaction open, so
    // removing the earlier rows is up to the import itself.
    exec(
        "CREATE TRIGGER fail_last BEFORE INSERT ON servers WHEN NEW.name = 'last' "
        "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    auto failed = import_backup(store(), document(items), ACCEPT_ALL);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), TransferError::Kind::StoreError);
    EXPECT_NE(failed.error().display_text().find("forced failure"), std::string::npos);
    EXPECT_EQ(dump_tables(store().connection()), before);

    // A document that fails its checks touches nothing either.
    auto cyclic = import_backup(store(), document({folder(1, 2), folder(2, 1)}), ACCEPT_ALL);
    EXPECT_EQ(cyclic.error(), TransferError::invalid_backup("tree too deep or cyclic"));
    EXPECT_EQ(dump_tables(store().connection()), before);

    // With the trigger gone the same document goes in, which shows that the trigger caused the
    // failure and that no half-finished transaction was left to block the next import.
    exec("DROP TRIGGER fail_last");
    EXPECT_TRUE(import_backup(store(), document(items), ACCEPT_ALL).ok());
}

// Connections at the top level, as many as asked for.
TEST_F(BackupStoreTest, EncryptedExportImportsTheSameTree) {
    const int32_t f = add_folder("F");
    add_server("s", f, "SSH");
    add_server("v", -1, "VNC");
    auto plain = export_backup(store());
    // Two separate exports of an unchanged store: the plain one serves as the reference for what
    // the sealed one must restore.
    auto sealed = export_encrypted_backup(store(), "pass word");
    ASSERT_TRUE(plain.ok() && sealed.ok());
    EXPECT_EQ(export_encrypted_backup(store(), "  ").error(),
              TransferError::encryption("Passphrase cannot be empty"));

    db::Database &target = fresh_store();
    const std::string before = dump_tables(target.connection());
    // The extra space inside the passphrase counts, so this one is simply wrong.
    auto wrong = import_encrypted_backup(target, *sealed, "pass  word", ACCEPT_ALL);
    EXPECT_EQ(wrong.error(), TransferError::encryption("Incorrect passphrase or corrupted data"));
    // The encrypted import does not fall back to reading a plain backup.
    EXPECT_EQ(import_encrypted_backup(target, plain->to_json_pretty(), "pass word", ACCEPT_ALL).error(),
              TransferError::not_a_backup());
    EXPECT_EQ(dump_tables(target.connection()), before);

    auto summary = import_encrypted_backup(target, *sealed, "pass word", ACCEPT_ALL);
    ASSERT_TRUE(summary.ok()) << summary.error().display_text();
    auto restored = export_backup(target);
    ASSERT_TRUE(restored.ok());
    // The extra item is the "Imported" folder at index 0, hence the offset of one in the
    // comparison below.
    ASSERT_EQ(restored->items.size(), plain->items.size() + 1);
    for (size_t i = 0; i < plain->items.size(); ++i)
        EXPECT_EQ(restored->items[i + 1].name, plain->items[i].name);
}
