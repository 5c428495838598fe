/*
 * Pins the JSON form of a backup in both directions: the exact text the writers produce, and which
 * texts the reader takes or refuses. from_json() deals with syntax, member types and number
 * ranges; parse() adds the size limit, the format tag, the version and the structure checks, and
 * the order of these decides which error is reported. Valid documents come from the shared
 * builders and are then changed member by member, while malformed ones are spliced together as raw
 * text, since no Backup value could produce them. The summary counts, the error texts and the
 * reader's behaviour on extremely deep or wide input are covered as well.
 */
#include "backup_test_support.h"
#include "db/transfer/backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace db::transfer;
using namespace backup_test;

namespace {

// The document of the golden file.
Backup golden_document() {
    // The four items cover a folder and one connection of each protocol, with values mostly away
    // from the defaults, so that a member left out or swapped in writing shows in the text. A
    // change here needs the same change in the golden file, since two tests compare them.
    BackupItem lab = folder(1);
    lab.name = "Lab";
    lab.position = 1;
    lab.expanded = true;
    lab.protocol = "RDP";

    BackupItem office = connection(2, 1);
    // JSON demands an escape for the quote, the backslash and the control characters below 0x20,
    // some of which have short forms while \x01 and \x1f do not. The slash, 0x7f and the non-ASCII
    // characters may stand as they are. The golden file fixes the choice for each.
    office.name = "B\u00fcro \"A\" \\ \t\n\r\b\f\x01\x1f\u2713/\x7f";
    office.ip = "10.0.0.5";
    office.port = "3390";
    office.username = "CORP\\alice";
    office.resolution = "1920x1080";
    office.resolution_scale = "85%";
    office.enable_clipboard = false;
    office.enable_microphone = true;
    office.security_protocol = "NLA";
    office.quality = "Good";
    office.share = BackupShare{"/srv/data", "Data", false};

    BackupItem screen = connection(3, 1, "VNC");
    screen.name = "\u65e5\u672c vnc";
    screen.position = 2;
    screen.ip = "vnc.example";
    screen.port = "5901";
    screen.enable_audio = false;
    // Both flags are the opposite of their defaults, which are false for view_only and true for
    // shared_session.
    screen.vnc = BackupVnc{"Standard", true, false, "HighColor"};

    // Takes the numbers to their limits: the largest unsigned 32-bit value as ref and in the SSH
    // section, and the smallest signed one as position. A writer that went through a signed 32-bit
    // type would turn the ref into -1.
    BackupItem jump = connection(4294967295u, std::nullopt, "SSH");
    jump.name = "jump";
    jump.position = INT32_MIN;
    jump.ip = "::1";
    jump.port = "22";
    jump.username = "root";
    jump.ssh = BackupSsh{"/home/u/.ssh/id_ed25519", "bastion", 4294967295u, true};

    // The order of this list is part of the expected text, and equality after reading depends on
    // it too.
    return document({lab, office, screen, jump});
}

// A one-item document with the item's members spliced in, for the read-rule tables.
std::string with_item(const std::string &members) {
    // The members go in as they are, with no check or escaping, so a row can repeat a key, give a
    // wrong type or break the syntax. The caller supplies the commas between members.
    return R"({"format":"quintaris-backup","format_version":1,"items":[{)" + members + "}]}";
}
// Enough for an item to be read. Rows that test a further member append it with a leading comma;
// rows that test one of these three write their own list instead.
const std::string ITEM = R"("ref":1,"is_folder":false,"name":"n")";

}  // namespace

TEST(BackupDocument, PrettyFormMatchesTheGoldenFileByteForByte) {
    const std::string golden = read_file(data_path("backup_golden.json"));
    // Stops at an empty text, so that a golden file which yields nothing is not mistaken for a
    // change of the written form.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(golden_document().to_json_pretty(), golden);
}

TEST(BackupDocument, GoldenFileReadsBackToTheSameDocument) {
    auto read = Backup::parse(read_file(data_path("backup_golden.json")));
    ASSERT_TRUE(read.ok()) << read.error().display_text();
    EXPECT_EQ(*read, golden_document());
    // A section written as null must come back as no section, not as one filled with defaults.
    EXPECT_FALSE(read->items[0].vnc.has_value());
}

TEST(BackupDocument, EmptyListAndCompactForm) {
    // An empty list is written as "[]" on the line of its key, and the text ends at the closing
    // brace without a line break.
    Backup empty = document({});
    EXPECT_EQ(
        empty.to_json_pretty(),
        "{\n  \"format\": \"quintaris-backup\",\n  \"format_version\": 1,\n  \"app_version\": \"0.4.1\",\n"
        "  \"exported_at\": \"2025-03-07\",\n  \"items\": []\n}");
    Backup one = document({connection(7, std::nullopt, "VNC")});
    // A section that is present but holds only defaults is written out in full, while the absent
    // ssh and share become null. The two states therefore stay distinct in the file.
    one.items[0].vnc = BackupVnc{};
    EXPECT_EQ(
        one.to_json(),
        R"({"format":"quintaris-backup","format_version":1,"app_version":"0.4.1","exported_at":"2025-03-07",)"
        R"("items":[{"ref":7,"parent_ref":null,"is_folder":false,"name":"connection 7","position":0,)"
        R"("expanded":false,"protocol":"VNC","ip":"","port":"","username":"","resolution":"",)"
        R"("resolution_scale":"","enable_clipboard":true,"enable_audio":true,"enable_microphone":false,)"
        R"("security_protocol":"","quality":"","ssh":null,"vnc":{"security_mode":"","view_only":false,)"
        R"("shared_session":true,"color_depth":""},"share":null}]})");
    EXPECT_EQ(Backup::from_json(one.to_json()).value(), one);
}

TEST(BackupDocument, ReadRules) {
    // One text and whether from_json() must take it; the label names the row when a check fails.
    struct Case {
        const char *what;
        std::string text;
        bool reads;
    };
    // The smallest text that reads. It has no app_version or exported_at: these may be missing,
    // but the row below with a null app_version shows that they may not be null.
    const std::string minimal = R"({"format":"quintaris-backup","format_version":1,"items":[]})";
    // Numbers must be written as plain integers within their type: ref ends at 4294967295 and
    // position runs from -2147483648 to 2147483647, and 1.0 or 1e0 is refused although it equals
    // 1. Known keys may appear once, unknown ones may repeat. Rows with raw bytes leave the raw
    // string literal for an ordinary one, because "\x01" inside a raw literal would be four
    // characters.
    const Case cases[] = {
        {"minimal document", minimal, true},
        {"whitespace around", " \t\r\n" + minimal + "\n\r\t ", true},
        {"leading byte-order mark", "\xEF\xBB\xBF" + minimal, false},
        {"second value after it", minimal + "{}", false},
        {"other character after it", minimal + "x", false},
        {"form feed is not whitespace", minimal + "\f", false},
        {"not an object", "[]", false},
        {"items not a list", R"({"format":"quintaris-backup","format_version":1,"items":{}})", false},
        {"missing items", R"({"format":"quintaris-backup","format_version":1})", false},
        {"null app_version",
         R"({"format":"quintaris-backup","format_version":1,"app_version":null,"items":[]})", false},
        {"duplicate known key",
         R"({"format":"quintaris-backup","format":"quintaris-backup","format_version":1,"items":[]})", false},
        {"duplicate unknown key",
         R"({"x":1,"x":[{"deep":[null]}],"format":"quintaris-backup","format_version":1,"items":[]})", true},
        {"key letter case matters", R"({"Format":"quintaris-backup","format_version":1,"items":[]})", false},
        {"item is a list", R"({"format":"quintaris-backup","format_version":1,"items":[[1,false,"n"]]})",
         false},
        {"complete item", with_item(ITEM), true},
        {"unknown nested key", with_item(ITEM + R"(,"extra":{"a":[1,2,{"b":null}]})"), true},
        {"second name", with_item(ITEM + R"(,"name":"m")"), false},
        {"missing is_folder", with_item(R"("ref":1,"name":"n")"), false},
        {"missing name", with_item(R"("ref":1,"is_folder":false)"), false},
        {"null name", with_item(R"("ref":1,"is_folder":false,"name":null)"), false},
        {"ref 0", with_item(R"("ref":0,"is_folder":false,"name":"n")"), true},
        {"ref 4294967295", with_item(R"("ref":4294967295,"is_folder":false,"name":"n")"), true},
        {"ref 4294967296", with_item(R"("ref":4294967296,"is_folder":false,"name":"n")"), false},
        {"ref -1", with_item(R"("ref":-1,"is_folder":false,"name":"n")"), false},
        {"ref 1.0", with_item(R"("ref":1.0,"is_folder":false,"name":"n")"), false},
        {"ref 1e0", with_item(R"("ref":1e0,"is_folder":false,"name":"n")"), false},
        {"ref as text", with_item(R"("ref":"1","is_folder":false,"name":"n")"), false},
        {"ref with leading zero", with_item(R"("ref":01,"is_folder":false,"name":"n")"), false},
        {"position -2147483648", with_item(ITEM + R"(,"position":-2147483648)"), true},
        {"position -2147483649", with_item(ITEM + R"(,"position":-2147483649)"), false},
        {"position 2147483648", with_item(ITEM + R"(,"position":2147483648)"), false},
        {"boolean as number", with_item(R"("ref":1,"is_folder":0,"name":"n")"), false},
        {"null parent_ref, ssh, vnc, share",
         with_item(ITEM + R"(,"parent_ref":null,"ssh":null,"vnc":null,"share":null)"), true},
        {"share without drive_label", with_item(ITEM + R"(,"share":{"local_path":"/x"})"), false},
        {"ssh as a list", with_item(ITEM + R"(,"ssh":[])"), false},
        {"ssh with wrong type", with_item(ITEM + R"(,"ssh":{"keepalive_secs":"30"})"), false},
        {"invalid UTF-8 in a text",
         with_item(R"("ref":1,"is_folder":false,"name":"a)"
                   "\xC3\x28"
                   R"(")"),
         false},
        {"invalid UTF-8 in an unknown key",
         with_item(ITEM + R"(,")"
                          "\xFF"
                          R"(":1)"),
         false},
        {"unpaired surrogate escape", with_item(R"("ref":1,"is_folder":false,"name":"\ud800")"), false},
        {"lone low surrogate escape", with_item(R"("ref":1,"is_folder":false,"name":"\udc00x")"), false},
        {"surrogate pair escape", with_item(R"("ref":1,"is_folder":false,"name":"\ud83d\ude00")"), true},
        {"raw control character in a text",
         with_item(R"("ref":1,"is_folder":false,"name":"a)"
                   "\x01"
                   R"(")"),
         false},
        {"truncated", minimal.substr(0, minimal.size() - 1), false},
        // Numbers JSON allows beyond what a double holds: skipped with their unknown key, refused
        // under a known one; a string that merely looks like one is left alone.
        {"1e400 under an unknown key", with_item(ITEM + R"(,"x":1e400,"y":[-1E+400,{"z":1e-400}])"), true},
        {"100,000-digit integer under an unknown key",
         R"({"x":)" + std::string(100'000, '9') +
             R"(,"format":"quintaris-backup","format_version":1,"items":[]})",
         true},
        {"1e400 as ref", with_item(R"("ref":1e400,"is_folder":false,"name":"n")"), false},
        {"100,000-digit ref",
         with_item(R"("ref":)" + std::string(100'000, '9') + R"(,"is_folder":false,"name":"n")"), false},
        {"1e400 as name", with_item(R"("ref":1,"is_folder":false,"name":1e400)"), false},
        {"1e400 in a text", with_item(R"("ref":1,"is_folder":false,"name":"1e400")"), true},
        {"invalid number under an unknown key", with_item(ITEM + R"(,"x":1e400e)"), false},
        {"leading zero under an unknown key", with_item(ITEM + R"(,"x":01e400)"), false},
    };
    for (const Case &c : cases) {
        // from_json() rather than parse(), so that a refusal comes from reading the text and not
        // from the size, version or structure checks.
        auto read = Backup::from_json(c.text);
        EXPECT_EQ(read.ok(), c.reads) << c.what;
        // The error is asked for only when there is one; a row that was read against expectation
        // has already failed on the line above.
        if (!c.reads && !read.ok()) {
            // All these refusals share one kind, whether the syntax, a type or a range was wrong.
            EXPECT_EQ(read.error().kind(), TransferError::Kind::NotABackup) << c.what;
        }
    }
}

TEST(BackupDocument, AbsentKeysTakeTheirDefaults) {
    // The empty ssh and vnc objects are accepted, as each of their members has a default. The
    // share must name its path and its drive label, so only read_only is left to default there.
    auto read = Backup::from_json(
        with_item(ITEM + R"(,"ssh":{},"vnc":{},"share":{"local_path":"/x","drive_label":"D"})"));
    // Stops the test on a failed read, since the lines below use the value.
    ASSERT_TRUE(read.ok());
    const BackupItem &item = read->items[0];
    EXPECT_EQ(item.position, 0);
    // The defaults are not all false: clipboard and audio are on and the microphone is off, so a
    // reader that merely zeroed absent members would fail here.
    EXPECT_TRUE(item.enable_clipboard);
    EXPECT_TRUE(item.enable_audio);
    EXPECT_FALSE(item.enable_microphone);
    EXPECT_FALSE(item.parent_ref.has_value());
    // An empty object gives a section that is present with default values, unlike null or a
    // missing key, which give none.
    EXPECT_EQ(item.ssh, BackupSsh{});
    EXPECT_EQ(item.ssh->keepalive_secs, 0u);
    EXPECT_TRUE(item.vnc->shared_session);
    // A share that does not say otherwise is read-only.
    EXPECT_TRUE(item.share->read_only);
    EXPECT_EQ(read->app_version, "");
    EXPECT_EQ(read->exported_at, "");
}

TEST(BackupDocument, ParseChecksSizeTagAndVersionInOrder) {
    const std::string valid = R"({"format":"quintaris-backup","format_version":1,"items":[]})";
    // Spaces after the document are valid JSON white space, so only the size changes. The size
    // asked for must be at least that of the valid text, or the unsigned subtraction would wrap.
    auto padded = [&](size_t size) { return valid + std::string(size - valid.size(), ' '); };
    // The limit itself is still accepted. One byte more is refused for its size, although the text
    // would read without error.
    EXPECT_TRUE(Backup::parse(padded(MAX_BACKUP_BYTES)).ok());
    EXPECT_EQ(Backup::parse(padded(MAX_BACKUP_BYTES + 1)).error(),
              TransferError::invalid_backup("file too large"));

    // The version is passed as text, so that it can also be a fraction or a quoted string.
    auto version = [](const std::string &v, const std::string &items = "[]") {
        return R"({"format":"quintaris-backup","format_version":)" + v + R"(,"items":)" + items + "}";
    };
    // The error carries the version found, which the message then shows to the user.
    EXPECT_EQ(Backup::parse(version("2")).error(), TransferError::newer_version(2));
    EXPECT_EQ(Backup::parse(version("2")).error().display_text(),
              "this backup was made by a newer version of Quintaris (format 2)");
    // No version before 1 was ever written: 0 is damaged, not newer.
    EXPECT_EQ(Backup::parse(version("0")).error(),
              TransferError::invalid_backup("unsupported format version"));
    // A version that is not written as a plain integer is a reading failure, so it is reported as
    // no backup at all rather than as an unsupported version.
    EXPECT_EQ(Backup::parse(version("1.0")).error(), TransferError::not_a_backup());
    EXPECT_EQ(Backup::parse(version("\"1\"")).error(), TransferError::not_a_backup());
    // The whole document is read before the version is looked at.
    EXPECT_EQ(Backup::parse(version("2", R"([{"ref":1,"name":"n"}])")).error(),
              TransferError::not_a_backup());

    // The tag is compared with letter case.
    EXPECT_EQ(Backup::parse(R"({"format":"Quintaris-Backup","format_version":1,"items":[]})").error(),
              TransferError::not_a_backup());
    // An encrypted backup has a tag of its own, and parse() does not take it for a plain one even
    // when the other members fit.
    EXPECT_EQ(
        Backup::parse(R"({"format":"quintaris-encrypted-backup","format_version":1,"items":[]})").error(),
        TransferError::not_a_backup());
    // Structure failures come last.
    EXPECT_EQ(Backup::parse(document({folder(1), folder(1)}).to_json()).error(),
              TransferError::invalid_backup("duplicate ref"));
}

TEST(BackupDocument, StructureChecks) {
    // Refs run from 1 to count with no parents, so the number of items is the only thing that can
    // be refused.
    auto items_of = [](size_t count) {
        std::vector<BackupItem> items;
        for (uint32_t ref = 1; ref <= count; ++ref) items.push_back(connection(ref));
        return document(std::move(items));
    };
    // A chain one level too deep, with its deepest folder moved to the front and an item with a
    // missing parent added at the end. A check that walked the items once would meet the depth
    // failure first; the expected "dangling parent" shows that all parent references are checked
    // before any depth.
    Backup deep_then_dangling = folder_chain(17);
    // The last folder is copied to the front before the original is removed, so the chain keeps
    // its 17 folders and only their order changes.
    deep_then_dangling.items.insert(deep_then_dangling.items.begin(), deep_then_dangling.items.back());
    deep_then_dangling.items.pop_back();
    deep_then_dangling.items.push_back(connection(100, 99));

    // The same mistake gives two reasons: a folder passes the check that a parent is a folder and
    // fails on depth, while a connection already fails that first check.
    BackupItem self_folder = folder(1, 1);
    BackupItem self_connection = connection(1, 1);

    struct Case {
        const char *what;
        Backup backup;
        std::string reason;  // empty: passes
    };
    // Order in the list does not matter for parents: a child may come before its folder. A cycle
    // has no top, so it is refused with the same reason as a chain of 17 levels, and 16 levels
    // still pass.
    const Case cases[] = {
        {"no items", document({}), ""},
        {"5000 items", items_of(5000), ""},
        {"5001 items", items_of(5001), "too many items"},
        {"child before its parent", document({connection(2, 1), folder(1)}), ""},
        {"duplicate ref before a dangling parent", document({connection(5, 9), folder(1), folder(1)}),
         "duplicate ref"},
        {"dangling parent", document({connection(2, 9)}), "dangling parent"},
        {"parent is a connection", document({connection(1), connection(2, 1)}), "parent is not a folder"},
        {"dangling parent found before a depth failure", deep_then_dangling, "dangling parent"},
        {"depth 16", folder_chain(16), ""},
        {"depth 17", folder_chain(17), "tree too deep or cyclic"},
        {"folder is its own parent", document({self_folder}), "tree too deep or cyclic"},
        {"connection is its own parent", document({self_connection}), "parent is not a folder"},
        {"two folders in a cycle", document({folder(1, 2), folder(2, 1)}), "tree too deep or cyclic"},
    };
    for (const Case &c : cases) {
        auto checked = c.backup.validate_structure();
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a passed check. Below, a pass where a refusal was expected compares as an empty
        // reason.
        if (c.reason.empty())
            EXPECT_TRUE(checked.ok()) << c.what << ": " << checked.error().display_text();
        else
            EXPECT_EQ(checked.ok() ? "" : checked.error().detail(), c.reason) << c.what;
    }
}

TEST(BackupDocument, SummaryCountsProtocolClasses) {
    // The folder is given a protocol on purpose: it must count as a folder and not raise the SSH
    // count.
    BackupItem ssh_folder = folder(1);
    ssh_folder.protocol = "SSH";
    Backup backup = document({ssh_folder, connection(2, 1, "SSH"), connection(3, 1, "ssh"),
                              connection(4, 1, "VNC"), connection(5, 1, ""), connection(6, 1, "telnet")});
    BackupSummary summary = backup.summary();
    EXPECT_EQ(summary.folder_count, 1u);
    // Protocol names are compared with letter case. Of the five connections, "SSH" and "VNC" count
    // as themselves, and "ssh", the empty text and "telnet" all fall to RDP, which makes three.
    EXPECT_EQ(summary.ssh_count, 1u);
    EXPECT_EQ(summary.vnc_count, 1u);
    EXPECT_EQ(summary.rdp_count, 3u);
    EXPECT_EQ(summary.skipped_share_count, 0u);
    EXPECT_EQ(summary.folder_id, -1);
}

TEST(BackupDocument, ErrorDisplayTexts) {
    EXPECT_EQ(TransferError::not_a_backup().display_text(), "not a Quintaris backup file");
    EXPECT_EQ(TransferError::newer_version(7).display_text(),
              "this backup was made by a newer version of Quintaris (format 7)");
    EXPECT_EQ(TransferError::invalid_backup("duplicate ref").display_text(),
              "backup is invalid: duplicate ref");
    EXPECT_EQ(TransferError::encryption("corrupt salt").display_text(),
              "encrypted backup error: corrupt salt");
    // The number in the text is SQLite's own result code, SQLITE_IOERR being 10; it follows the
    // message so that both reach the reader.
    EXPECT_EQ(TransferError::store(db::DbError::sqlite(SQLITE_IOERR, "disk I/O error")).display_text(),
              "database error: disk I/O error (SQLite code 10)");
}

TEST(BackupDocument, DeepOrWideContentDoesNotBuildATree) {
    // A reader that called itself for each level, or built a node for each, would need stack or
    // memory for two million of them.
    const size_t depth = 2'000'000;
    // The two halves make 4,000,000 bytes, below the 5 MiB limit, so parse() really reads the
    // brackets instead of refusing the text for its size.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    // An unknown key may hold anything; it is checked for syntax and dropped.
    auto skipped =
        Backup::parse(R"({"format":"quintaris-backup","format_version":1,"x":)" + deep + R"(,"items":[]})");
    EXPECT_TRUE(skipped.ok());
    // One closing bracket too many: skipping an unknown value still has to keep count of what is
    // open.
    auto unbalanced = Backup::from_json(R"({"format":"quintaris-backup","format_version":1,"x":)" + deep +
                                        "]" + R"(,"items":[]})");
    EXPECT_FALSE(unbalanced.ok());
    // Known keys cannot hold such values: the read stops at the first wrong one.
    EXPECT_EQ(
        Backup::parse(R"({"format":"quintaris-backup","format_version":1,"items":)" + deep + "}").error(),
        TransferError::not_a_backup());
    // A million and one zeros where items are expected, in about 2 MB, so again within the size
    // limit. Already the first zero is wrong, as an item must be an object.
    std::string wide = R"({"format":"quintaris-backup","format_version":1,"items":[0)";
    for (size_t i = 0; i < 1'000'000; ++i) wide += ",0";
    EXPECT_EQ(Backup::parse(wide + "]}").error(), TransferError::not_a_backup());
    // An object in place of a text is refused for its type, even though its content is valid JSON.
    EXPECT_EQ(Backup::from_json(with_item(R"("ref":1,"is_folder":false,"name":{"text":"n"})")).error(),
              TransferError::not_a_backup());
}
