// Shared-folder policy, validation and audit log against real files in private directories.
#include "peers/bind_mount.h"
#include "peers/process.h"
#include "rdp/drive/audit.h"
#include "rdp/drive/mod.h"
#include "rdp/drive/policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace rdp::drive;

// Exercises the shared-folder code end to end: how a system and a user policy file merge, which
// folders and labels pass validation, and what the audit log then holds. The fixture points the
// process-wide environment variables and the system policy path at a fresh temporary home, so the
// code under test finds its files there. Tests rewrite the same policy files between calls and
// expect the next call to follow the new content. Refusals are mostly compared as full text, so a
// change of wording in the drive code shows up here.
std::string read_file(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A private home with its data and configuration directories, and its own system policy file.
class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Canonical, because validation returns canonical paths: were the temporary directory
        // itself reached through a symlink, comparisons such as the one with "real/inner" would
        // fail.
        home_ = fs::canonical(dir_.path());
        setenv("HOME", home_.c_str(), 1);
        // The XDG variables are set as well as HOME, since values inherited from the caller's
        // environment could otherwise lead to real data.
        setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
        // An output stream does not create parent directories, so they must exist before a test
        // writes its first policy file.
        fs::create_directories(home_ / ".local/share/quintaris");
        fs::create_directories(home_ / ".config/quintaris");
        fs::create_directories(home_ / "Documents");
        // Only the path is set. The file does not exist yet, so a test starts without any system
        // policy.
        set_system_policy_file(home_ / "system-policy.toml");
    }
    // Policy files are written 0644 whatever the umask: a file that others may write is refused.
    static void write_policy(const fs::path &file, const std::string &text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the mode is changed and before the next load. Opening it also truncates what an earlier
        // step wrote.
        std::ofstream(file) << text;
        // The default option replaces the whole mode, which also takes back a group-write bit that
        // an earlier step of the same test added.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
    }
    void system_policy(const std::string &text) { write_policy(home_ / "system-policy.toml", text); }
    void user_policy(const std::string &text) { write_policy(home_ / ".config/quintaris/policy.toml", text); }
    fs::path audit_file() const { return home_ / ".local/share/quintaris" / AUDIT_FILE_NAME; }
    std::string audit() const { return read_file(audit_file()); }

    peers::TempDir dir_;
    fs::path home_;
};

using Policy = DriveFixture;

// Goes through the merge field by field: sharing stays on only if neither file turns it off, while
// read-only applies as soon as one file asks for it.
TEST_F(Policy, FilesCombineSoThatTheUserFileOnlyNarrows) {
    // Neither file exists at this point. That is not an error and yields the defaults, where an
    // empty root list means no restriction by place.
    DrivePolicy none = load_effective_policy();
    EXPECT_TRUE(none.enabled);
    EXPECT_FALSE(none.force_read_only);
    EXPECT_TRUE(none.allowed_roots.empty());
    EXPECT_TRUE(none.audit_logging);
    EXPECT_FALSE(none.load_error);

    // The user file tries to widen what the system file forbids, and loses.
    system_policy("[drive_redirection]\nenabled = false\n");
    user_policy("[drive_redirection]\nenabled = true\n");
    EXPECT_FALSE(load_effective_policy().enabled);
    // The other way round, the user file tightens both settings and wins.
    system_policy("[drive_redirection]\nenabled = true\nforce_read_only = false\n");
    user_policy("[drive_redirection]\nenabled = false\nforce_read_only = true\n");
    EXPECT_FALSE(load_effective_policy().enabled);
    EXPECT_TRUE(load_effective_policy().force_read_only);

    // A system file without a drive section still counts as present and contributes its defaults,
    // so the user's wish to stop auditing has no effect. Once the file is gone, the user file
    // decides alone.
    system_policy("[vnc]\nenabled = true\n");
    user_policy("[drive_redirection]\naudit_logging = false\n");
    EXPECT_TRUE(load_effective_policy().audit_logging) << "the system file's default keeps auditing on";
    fs::remove(home_ / "system-policy.toml");
    EXPECT_FALSE(load_effective_policy().audit_logging);

    // An array sets the fields by position. Here false lands in enabled and true in
    // force_read_only, and leaving out the other two is accepted.
    user_policy("drive_redirection = [false, true]\n");
    DrivePolicy positional = load_effective_policy();
    EXPECT_FALSE(positional.enabled);
    EXPECT_TRUE(positional.force_read_only);

    // The bare key has to come before the header, because in TOML a key after a header belongs to
    // that table.
    user_policy("enabled = false\n[drive_redirection]\nforce_read_only = true\n");
    EXPECT_TRUE(load_effective_policy().enabled) << "with a table, top-level keys have no effect";
    user_policy("enabled = false\n");
    EXPECT_FALSE(load_effective_policy().enabled) << "without a table, top-level keys count";
}

TEST_F(Policy, FilesThatCannotBeReadOrParsedRefuseSharing) {
    // In turn: an unclosed header, a string and a number where a boolean belongs, a root that is
    // no string, a section that is neither table nor array, and a misspelt key.
    for (const char *broken : {"[drive_redirection\n", "[drive_redirection]\nenabled = \"yes\"\n",
                               "enabled = 3\n", "[drive_redirection]\nallowed_roots = [1]\n",
                               "drive_redirection = 5\n", "[drive_redirection]\nenable = false\n"}) {
        system_policy(broken);
        // Failure does not come as an exception: the caller gets a policy whose load_error is set
        // and has to look at it.
        DrivePolicy policy = load_effective_policy();
        ASSERT_TRUE(policy.load_error) << broken;
        EXPECT_NE(policy.load_error->find("system-policy.toml"), std::string::npos);
    }
    // An unknown key is an error, not ignored, so a typing mistake in a restriction cannot
    // silently leave the folder writable.
    system_policy("[drive_redirection]\nread_only = true\n");
    EXPECT_EQ(
        load_effective_policy().load_error,
        (home_ / "system-policy.toml").string() +
            ": unknown field `read_only`, expected one of `enabled`, `force_read_only`, `allowed_roots`, "
            "`audit_logging`");
    // The fifth element has a type that fits no field and is still ignored, as is the unknown key
    // under [vnc]. Strictness covers the drive section's own fields only.
    system_policy("drive_redirection = [true, false, [], true, 'extra']\n[vnc]\nenabled = false\nx = 1\n");
    EXPECT_FALSE(load_effective_policy().load_error)
        << "other sections and extra array elements are not its own";
    system_policy("[drive_redirection]\nenabled = true\n");
    // The content is valid, so the mode, now 0664, is the only possible reason for the refusal.
    fs::permissions(home_ / "system-policy.toml", fs::perms::group_write, fs::perm_options::add);
    ASSERT_TRUE(load_effective_policy().load_error);
    EXPECT_NE(load_effective_policy().load_error->find("writable by users other than its owner"),
              std::string::npos);
    // These bytes are not valid UTF-8. Writing them also restored mode 0644, so the refusal is not
    // left over from the step before.
    system_policy("\xff\xfe");
    EXPECT_TRUE(load_effective_policy().load_error);
    fs::remove(home_ / "system-policy.toml");
    // The system file was removed first, so the directory at the user file's path is the only
    // thing that can fail.
    fs::create_directories(home_ / ".config/quintaris/policy.toml");
    EXPECT_TRUE(load_effective_policy().load_error) << "a directory where the file should be";
    // Loading one named file reports its absence as an error with the missing flag set, whereas
    // the merged load above treats absence as having no policy.
    auto direct = load_policy_from_file(home_ / "missing.toml");
    ASSERT_TRUE(std::holds_alternative<PolicyFileError>(direct));
    EXPECT_TRUE(std::get<PolicyFileError>(direct).missing);
}

TEST_F(Policy, RootsAreComparedByComponentsAndUserRootsMustLieInsideSystemRoots) {
    fs::create_directories(home_ / "srv/share/projects");
    fs::create_directories(home_ / "ann");
    std::string share = (home_ / "srv/share").string();
    // The path goes into a quoted TOML string unescaped, which works as long as the temporary path
    // holds no quote or backslash.
    system_policy("[drive_redirection]\nallowed_roots = [\"" + share + "\"]\n");
    // One user root lies inside the system root and one outside. Only the inner one survives the
    // merge.
    user_policy("[drive_redirection]\nallowed_roots = [\"" + share + "/projects\", \"" +
                (home_ / "ann").string() + "\"]\n");
    EXPECT_EQ(load_effective_policy().allowed_roots, std::vector<fs::path>{share + "/projects"});
    // With no user root left, the system's list applies. An empty result would be wrong, because
    // an empty list lifts the restriction.
    user_policy("[drive_redirection]\nallowed_roots = [\"" + (home_ / "ann").string() + "\"]\n");
    EXPECT_EQ(load_effective_policy().allowed_roots, std::vector<fs::path>{share});
    // As text this begins with the system root, but the two ".." steps lead from srv/share back to
    // the home, so it names ann, outside the root.
    user_policy("[drive_redirection]\nallowed_roots = [\"" + share + "/../../ann\"]\n");
    EXPECT_EQ(load_effective_policy().allowed_roots, std::vector<fs::path>{share})
        << "judged by its canonical form";

    DrivePolicy policy;
    // The trailing slash adds an empty last component to the path, which must not stop the root
    // from matching itself. The name ending in "shared" has the root as a text prefix but differs
    // in a component.
    policy.allowed_roots = {share + "/"};
    EXPECT_TRUE(policy.is_path_allowed(share));
    EXPECT_TRUE(policy.is_path_allowed(share + "/x"));
    EXPECT_FALSE(policy.is_path_allowed(share + "d"));
    EXPECT_FALSE(policy.is_path_allowed((home_ / "srv").string()));
}

using Share = DriveFixture;

TEST_F(Share, LabelsAreCheckedAndNormalised) {
    fs::path folder = home_ / "Documents";
    // 31 characters is the longest accepted label and 32 the shortest refused for length.
    EXPECT_TRUE(std::holds_alternative<ShareSpec>(validate_share(folder, std::string(31, 'a'), false)));
    // std::get throws if the variant holds the other type, so an unexpected acceptance fails the
    // test here.
    auto too_long = std::get<ShareError>(validate_share(folder, std::string(32, 'a'), false));
    EXPECT_EQ(too_long.text(),
              "Invalid drive label: Label length must be between 1 and 31 characters, got 32");
    // Trimming comes before the length check: three blanks count as 0 characters, not 3.
    auto blank = std::get<ShareError>(validate_share(folder, "   ", false));
    EXPECT_EQ(blank.text(), "Invalid drive label: Label length must be between 1 and 31 characters, got 0");
    EXPECT_EQ(std::get<ShareSpec>(validate_share(folder, "  Docs\t", false)).label, "Docs");
    auto spaced = std::get<ShareError>(validate_share(folder, "My Docs", false));
    EXPECT_EQ(
        spaced.text(),
        "Invalid drive label: Label contains forbidden character ' ' (only ASCII alphanumeric, '_' and '-' "
        "allowed)");
    // The character is two bytes long in UTF-8. The message has to quote both, not just the first
    // byte.
    auto umlaut = std::get<ShareError>(validate_share(folder, "D\xC3\xBC", false));
    EXPECT_NE(umlaut.value.find("'\xC3\xBC'"), std::string::npos);

    // Normalising repairs where validation refuses: unusable characters become underscores, and a
    // text with nothing usable falls back to "Shared".
    EXPECT_EQ(normalize_label_or_default("My Docs"), "My_Docs");
    EXPECT_EQ(normalize_label_or_default("..."), "Shared");
    EXPECT_EQ(normalize_label_or_default(""), "Shared");
    // The literal is split because "b" and "e" are hex digits and would extend the \xBC escape.
    // The blank and the umlaut after "Daten" are replaced together by a single underscore.
    EXPECT_EQ(normalize_label_or_default("Daten \xC3\xBC"
                                         "ber 2024"),
              "Daten_ber_2024");
    EXPECT_EQ(normalize_label_or_default(std::string(40, 'x')), std::string(31, 'x'));
}

TEST_F(Share, PathsAreResolvedAndSensitivePlacesRefused) {
    fs::create_directories(home_ / "real/inner");
    // Covers two cases: the link itself is refused, but a real folder reached through a linked
    // parent is accepted and resolved.
    fs::create_symlink(home_ / "real", home_ / "link");
    std::ofstream(home_ / "file.txt") << "x";
    // The data directory, a folder in it and its parent under second names, as bind mounts show them.
    fs::create_directories(home_ / ".local/share/quintaris/inner");
    // Resolving a path does not undo a bind mount, so comparing canonical paths cannot recognise
    // these. For the inner folder, not even the parents of its new path lead to the data
    // directory.
    const peers::BindMount data_again(home_ / ".local/share/quintaris");
    const peers::BindMount inner_again(home_ / ".local/share/quintaris/inner");
    const peers::BindMount parent_again(home_ / ".local/share");
    const std::string data_refused =
        "Refused sensitive path: Cannot share app data directory containing encryption keys and connection "
        "databases";
    // The data directory is refused along with its parents, such as .local two levels up, since
    // sharing a parent exposes what lies below. For system directories the message names the
    // directory that matched, so /etc/ssl reports /etc.
    struct Case {
        fs::path path;
        std::string text;  // empty: accepted
    } cases[] = {
        {"*", "Refused sensitive path: FreeRDP magic mount tokens '*' and '%' are forbidden"},
        {"%", "Refused sensitive path: FreeRDP magic mount tokens '*' and '%' are forbidden"},
        {home_ / "missing", "Path does not exist: " + (home_ / "missing").string()},
        {home_ / "file.txt", "Path is not a directory: " + (home_ / "file.txt").string()},
        {home_ / "link", "Path is a symlink: " + (home_ / "link").string()},
        {home_ / "link/inner", ""},
        {"/", "Refused sensitive path: Sharing the root filesystem '/' is strictly prohibited"},
        {home_,
         "Refused sensitive path: Sharing the entire home directory is prohibited. Select a specific "
         "subfolder "
         "(e.g. ~/Documents/Share)"},
        {home_ / ".local",
         "Refused sensitive path: Cannot share app data directory containing encryption keys and "
         "connection databases"},
        {home_ / ".local/share/quintaris", data_refused},
        {data_again.path(), data_refused},
        {inner_again.path(), data_refused},
        {parent_again.path(), data_refused},
        {parent_again.path() / "quintaris", data_refused},
        {"/etc", "Refused sensitive path: Sharing system directory '/etc' is prohibited"},
        {"/etc/ssl", "Refused sensitive path: Sharing system directory '/etc' is prohibited"},
        {"/proc/sys", "Refused sensitive path: Sharing system directory '/proc' is prohibited"},
        {home_ / "Documents", ""},
    };
    // The label is valid and no policy file exists here, so a refusal can come only from the path
    // checks.
    for (auto &c : cases) {
        auto result = validate_share(c.path, "Docs", false);
        if (c.text.empty()) {
            // The message after << is evaluated only on failure, so the std::get of an error does
            // not throw for an accepted share.
            ASSERT_TRUE(std::holds_alternative<ShareSpec>(result))
                << c.path << ": " << std::get<ShareError>(result).text();
            EXPECT_EQ(std::get<ShareSpec>(result).path, fs::canonical(c.path));
        } else {
            ASSERT_TRUE(std::holds_alternative<ShareError>(result)) << c.path;
            EXPECT_EQ(std::get<ShareError>(result).text(), c.text) << c.path;
        }
    }
    EXPECT_EQ(std::get<ShareSpec>(validate_share(home_ / "link/inner", "Docs", false)).path,
              home_ / "real/inner");
}

TEST_F(Share, PolicyDecidesAndEveryDecisionIsAudited) {
    // A policy refusal reads as the policy's reason and names the file that switched sharing off.
    system_policy("[drive_redirection]\nenabled = true\n");
    // The system file allows sharing, so the reason must name the user file.
    user_policy("[drive_redirection]\nenabled = false\n");
    EXPECT_EQ(std::get<ShareError>(validate_share(home_ / "Documents", "Docs", true)).text(),
              "Folder redirection is disabled by enterprise policy (" +
                  (home_ / ".config/quintaris/policy.toml").string() + ")");
    user_policy("");
    system_policy("[drive_redirection]\nenabled = false\n");
    // This label would be refused too, but the policy is consulted first. The log then shows the
    // label exactly as given, with its blanks.
    auto off = std::get<ShareError>(validate_share(home_ / "Documents", " bad label ", true));
    EXPECT_EQ(off.text(), "Folder redirection is disabled by enterprise policy (" +
                              (home_ / "system-policy.toml").string() + ")");
    // The log's wording differs from the returned text: it leaves out the policy file's name. The
    // read_only value is the one asked for.
    EXPECT_NE(
        audit().find(
            "[SHARE_REFUSED_POLICY] label=\" bad label \" path=\"" + (home_ / "Documents").string() +
            "\" read_only=true details=\"Refused: folder redirection is disabled by enterprise policy\""),
        std::string::npos)
        << audit();

    system_policy("[drive_redirection\n");
    auto broken = std::get<ShareError>(validate_share(home_ / "Documents", "Docs", false));
    // Searching backwards from position 0 is a prefix test. The parser's own message after the
    // colon is left open.
    EXPECT_EQ(broken.text().rfind("Folder redirection is blocked: policy file unreadable (" +
                                      (home_ / "system-policy.toml").string() + ": ",
                                  0),
              0u)
        << broken.text();

    fs::create_directories(home_ / "srv/share");
    system_policy("[drive_redirection]\nforce_read_only = true\nallowed_roots = [\"" +
                  (home_ / "srv").string() + "\"]\n");
    // The folder exists and its label is valid, so only the root list can refuse it.
    auto outside = std::get<ShareError>(validate_share(home_ / "Documents", "Docs", false));
    EXPECT_NE(outside.text().find("is outside the allowed root paths"), std::string::npos);
    // Write access was asked for and read-only comes back, which the log marks as forced.
    auto forced = std::get<ShareSpec>(validate_share(home_ / "srv/share", "Docs", false));
    EXPECT_TRUE(forced.read_only);
    EXPECT_NE(
        audit().find(
            "read_only=true details=\"Validated successfully (forced read-only by enterprise policy)\""),
        std::string::npos);
    EXPECT_TRUE(std::get<ShareSpec>(validate_share(home_ / "srv/share", "Docs", true)).read_only);
    // The closing quote and line end right after "successfully" rule out the forced wording
    // recorded earlier: a share already asked for as read-only is not reported as forced.
    EXPECT_NE(audit().rfind("read_only=true details=\"Validated successfully\"\n"), std::string::npos);

    // Earlier steps created the log, so it must go first for its absence to prove anything.
    // Auditing is switched off in both files so that neither default keeps it on.
    fs::remove(audit_file());
    system_policy("[drive_redirection]\naudit_logging = false\n");
    user_policy("[drive_redirection]\naudit_logging = false\n");
    EXPECT_TRUE(std::holds_alternative<ShareSpec>(validate_share(home_ / "Documents", "Docs", false)));
    EXPECT_FALSE(fs::exists(audit_file()));
}

// Escaping keeps a record on one line and a field inside its quotes, whatever the folder is
// called: the line break in the path becomes a backslash and an n, and the control byte becomes
// the four characters \x01.
TEST(Audit, QuotedFieldsAreEscaped) {
    EXPECT_EQ(
        format_audit_record(1700000000, "SHARE_VALIDATED", "Docs", "/srv/a\"b\\c\nd", false, "ok\tfine\x01"),
        "[unix:1700000000] [SHARE_VALIDATED] label=\"Docs\" path=\"/srv/a\\\"b\\\\c\\nd\" read_only=false "
        "details=\"ok\\tfine\\x01\"\n");
}

TEST_F(DriveFixture, AuditLogRotatesAtFiveMebibytes) {
    fs::path log = audit_file();
    { std::ofstream(log, std::ios::binary) << std::string(AUDIT_ROTATE_BYTES - 1, 'x'); }
    // The size is looked at before the record is appended, so a log of limit minus one byte still
    // takes it and grows past the limit.
    log_event("SHARE_VALIDATED", "Docs", "/p", false, "d");
    EXPECT_FALSE(fs::exists(log.string() + ".1")) << "one byte short of the limit";
    EXPECT_GT(fs::file_size(log), AUDIT_ROTATE_BYTES);
    // Now the log is over the limit: it moves to ".1", first record included, and this record
    // opens a new file.
    log_event("SHARE_VALIDATED", "Docs", "/p", false, "second");
    ASSERT_TRUE(fs::exists(log.string() + ".1"));
    EXPECT_GT(fs::file_size(log.string() + ".1"), AUDIT_ROTATE_BYTES);
    EXPECT_EQ(read_file(log).rfind("[unix:", 0), 0u) << "the fresh log starts with the new record";
    EXPECT_NE(read_file(log).find("details=\"second\""), std::string::npos);

    // The size of exactly the limit found in ".1" afterwards also shows that the older, larger
    // ".1" was replaced, not extended.
    std::ofstream(log, std::ios::binary | std::ios::trunc) << std::string(AUDIT_ROTATE_BYTES, 'y');
    log_event("SHARE_VALIDATED", "Docs", "/p", false, "third");
    EXPECT_EQ(fs::file_size(log.string() + ".1"), AUDIT_ROTATE_BYTES) << "exactly at the limit rotates";
}

}  // namespace
