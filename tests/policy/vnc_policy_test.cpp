/*
 * Checks how VNC policy files become a decision: texts are written to disk, load_from() folds the
 * system and the user file into one policy, and check() answers for a host and whether the
 * connection is encrypted. Two rules run through the tests. Files can only add restrictions to
 * each other, and a file that is there but cannot be used blocks the connection, unlike one that
 * is absent. Most checks go through verdict(), where "" means allowed.
 */
#include "vnc/policy.h"

#include <gtest/gtest.h>

#include "policy_fixture.h"

namespace {

using vnc::policy::EffectiveVncPolicy;

class VncPolicyTest : public PolicyFiles {
protected:
    // The refusal text for (host, encrypted), or "" when allowed.
    std::string verdict(const char *system, const char *user, const std::string &host,
                        bool encrypted = true) {
        // Both files are replaced on each call, so nullptr also removes what an earlier case left.
        auto checked = EffectiveVncPolicy::load_from(write(system, user)).check(host, encrypted);
        return checked.ok() ? "" : checked.error().text();
    }
    // The refusal up to the reason, which differs by fault; the reason and a closing bracket come
    // after it.
    std::string unreadable(const std::filesystem::path &file) const {
        return "VNC is blocked: policy file unreadable (" + file.string() + ": ";
    }
};

TEST_F(VncPolicyTest, CheckTable) {
    struct Case {
        const char *name;
        const char *system;
        const char *user;
        const char *host;
        bool encrypted;
        const char *refusal;  // "" allowed
    };
    // A host has to pass the list of every file that has one: jump.corp.example matches both
    // lists, other.example only the user's and web.corp.example only the system's. An empty list
    // restricts nothing. "Disabled" is reported before the host is looked at, so host b gets that
    // text although it is not in ['a']. In the array form the first three places are enabled,
    // allowed_hosts and forbid_unencrypted; the surplus 'extra' further on is ignored.
    const Case cases[] = {
        {"no files", nullptr, nullptr, "any.example", false, ""},
        {"empty file", "", nullptr, "any.example", false, ""},
        {"only other sections", "[ssh]\nenabled = false\n[drive_redirection]\nenabled = false\n", nullptr,
         "h", false, ""},
        {"empty vnc table", "[vnc]\n", nullptr, "h", false, ""},
        {"system disables", "[vnc]\nenabled = false\n", "[vnc]\nenabled = true\n", "h", true,
         "VNC is disabled by policy"},
        {"user disables", nullptr, "vnc.enabled = false\n", "h", true, "VNC is disabled by policy"},
        {"disabled beats hosts", "vnc = { enabled = false, allowed_hosts = ['a'] }\n", nullptr, "b", true,
         "VNC is disabled by policy"},
        {"unencrypted forbidden", "[vnc]\nforbid_unencrypted = true\n", nullptr, "h", false,
         "unencrypted VNC is forbidden by policy (use TLS / VeNCrypt)"},
        {"encrypted passes", "[vnc]\nforbid_unencrypted = true\n", nullptr, "h", true, ""},
        {"user list narrows", "[vnc]\nallowed_hosts = ['*.corp.example']\n",
         "[vnc]\nallowed_hosts = ['jump.corp.example', 'other.example']\n", "jump.corp.example", true, ""},
        {"fails system list", "[vnc]\nallowed_hosts = ['*.corp.example']\n",
         "[vnc]\nallowed_hosts = ['jump.corp.example', 'other.example']\n", "other.example", true,
         "this host is not permitted by VNC policy"},
        {"fails user list", "[vnc]\nallowed_hosts = ['*.corp.example']\n",
         "[vnc]\nallowed_hosts = ['jump.corp.example', 'other.example']\n", "web.corp.example", true,
         "this host is not permitted by VNC policy"},
        {"star", "[vnc]\nallowed_hosts = ['*']\n", nullptr, "anything", true, ""},
        {"empty list", "[vnc]\nallowed_hosts = []\n", nullptr, "anything", true, ""},
        {"array form off", "vnc = [false]\n", nullptr, "h", true, "VNC is disabled by policy"},
        {"array form host", "vnc = [true, ['a.example'], true]\n", nullptr, "b.example", true,
         "this host is not permitted by VNC policy"},
        {"array form unencrypted", "vnc = [true, ['a.example'], true, false, false, 'extra']\n", nullptr,
         "a.example", false, "unencrypted VNC is forbidden by policy (use TLS / VeNCrypt)"},
        {"array form passes", "vnc = [true, ['a.example'], true]\n", nullptr, "a.example", true, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(verdict(c.system, c.user, c.host, c.encrypted), c.refusal) << c.name;
}

TEST_F(VncPolicyTest, FlagsFoldAcrossFiles) {
    // The stricter value wins for each flag: true from the system file and false from the user's
    // stay true. What neither file names keeps its default, enabled and not forbidden.
    auto policy = EffectiveVncPolicy::load_from(write(
        "[vnc]\nforce_view_only = true\n", "[vnc]\nforbid_clipboard = true\nforce_view_only = false\n"));
    EXPECT_TRUE(policy.force_view_only) << "a later file cannot undo an earlier one";
    EXPECT_TRUE(policy.forbid_clipboard);
    EXPECT_FALSE(policy.forbid_unencrypted);
    EXPECT_TRUE(policy.enabled);
    EXPECT_FALSE(policy.load_error);
}

TEST_F(VncPolicyTest, HostMatching) {
    struct Case {
        const char *entry;
        const char *host;
        bool allowed;
    };
    // Entry and host are both trimmed, and only ASCII letters are compared without case, so Ä and
    // ä differ. "*." needs at least one character before the dot, which rules out corp.example and
    // .corp.example, but may cover several labels, as in x.y. A trailing dot or a port is part of
    // the name and does not match. An entry of blanks becomes the empty name: it matches an empty
    // host and, unlike an empty list, refuses "h".
    const Case cases[] = {
        {"*.corp.example", "a.corp.example", true},
        {"*.corp.example", "x.y.corp.example", true},
        {"*.corp.example", "corp.example", false},
        {"*.corp.example", ".corp.example", false},
        {"*.corp.example", "acorp.example", false},
        {"  VNC1.Corp.EXAMPLE ", "vnc1.corp.example", true},
        {"  VNC1.Corp.EXAMPLE ", " VNC1.CORP.example ", true},
        {"corp.example", "corp.example.", false},
        {"corp.example", "corp.example:5900", false},
        {"   ", "", true},
        {"   ", "h", false},
        {"ÄRGER.example", "ärger.example", false},
    };
    for (const Case &c : cases) {
        // The entry goes into a double-quoted TOML string, so a quote or backslash in a new case
        // would need escaping.
        std::string file = std::string("[vnc]\nallowed_hosts = [\"") + c.entry + "\"]\n";
        EXPECT_EQ(verdict(file.c_str(), nullptr, c.host).empty(), c.allowed)
            << '"' << c.entry << "\" / \"" << c.host << '"';
    }
}

TEST_F(VncPolicyTest, BadFilesBlockEveryConnection) {
    struct Case {
        const char *name;
        const char *system;
        const char *user;
        bool names_user_file;
    };
    // Values are not converted: 0 and 'false' are errors, not false. With two bad files the user's
    // is named. In the last row the user file is good and disables VNC, yet the refusal is still
    // the system file's error, so a load error comes before "disabled".
    const Case cases[] = {
        {"misspelt key", "[vnc]\nenable = false\n", nullptr, false},
        {"hosts as a string", "[vnc]\nallowed_hosts = 'a.example'\n", nullptr, false},
        {"host list with a number", "[vnc]\nallowed_hosts = ['a', 1]\n", nullptr, false},
        {"enabled as a string", "[vnc]\nenabled = 'false'\n", nullptr, false},
        {"enabled as a number", "[vnc]\nenabled = 0\n", nullptr, false},
        {"array form of the wrong type", "vnc = ['yes']\n", nullptr, false},
        {"vnc as a string", "vnc = 'off'\n", nullptr, false},
        {"syntax error in another section", "[ssh]\nenabled = \n", nullptr, false},
        {"not UTF-8", "[vnc]\nallowed_hosts = ['\xff']\n", nullptr, false},
        {"bad user file", nullptr, "[vnc\n", true},
        {"both bad", "[vnc]\nx = 1\n", "[vnc]\ny = 2\n", true},
        {"bad system, user disables", "[vnc]\nx = 1\n", "[vnc]\nenabled = false\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string refusal = verdict(c.system, c.user, "h");
        std::string prefix = unreadable(c.names_user_file ? user_file() : system_file());
        EXPECT_EQ(refusal.rfind(prefix, 0), 0u) << refusal;
        EXPECT_EQ(refusal.back(), ')');
        // The prefix and the closing bracket alone make prefix.size() + 1, so anything longer has
        // a reason between them.
        EXPECT_GT(refusal.size(), prefix.size() + 1) << "the reason is given";
    }
}

// The refusal has to name the key that was not understood, without the parser's position in the
// file.
TEST_F(VncPolicyTest, ReasonIsTheReadersMessageAlone) {
    std::string refusal = verdict("[vnc]\nenable = false\n", nullptr, "h");
    EXPECT_NE(refusal.find("enable"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("line"), std::string::npos) << refusal;
}

TEST_F(VncPolicyTest, SsshKeysThatOnlyTheSshReaderRefusesDoNotBlockVnc) {
    EXPECT_EQ(verdict("[ssh]\nforbid_unencrypted = true\n", nullptr, "h"), "");
}

TEST_F(VncPolicyTest, FilesThatCannotBeReadBlock) {
    // This makes policy.toml itself a directory: the path exists but is not a regular file.
    std::filesystem::create_directories(system_file());
    auto directory = EffectiveVncPolicy::load_from({system_file()}).check("h", true);
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().text().rfind(unreadable(system_file()), 0), 0u) << directory.error().text();

    // "plain" is a regular file, so looking up policy.toml below it fails with another error than
    // "not found". Taken for a missing file, it would count as no policy and allow the connection.
    put(dir_.path() / "plain", "x");
    auto below_file = EffectiveVncPolicy::load_from({dir_.path() / "plain" / "policy.toml"}).check("h", true);
    EXPECT_FALSE(below_file.ok()) << "a path component that is not a directory";

    // write() first removes etc/ with the directory made above, so that a regular file can take
    // its place.
    write("[vnc]\nenabled = true\n", nullptr);
    // put() left the file at 0644; adding write for others makes it 0646, the mode the refusal
    // names. The content is valid and enables VNC, so the mode alone is what blocks.
    std::filesystem::permissions(system_file(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    auto writable = EffectiveVncPolicy::load_from({system_file()}).check("h", true);
    ASSERT_FALSE(writable.ok());
    EXPECT_EQ(writable.error().text(),
              unreadable(system_file()) + "writable by users other than its owner, mode 646)");
}

}  // namespace
