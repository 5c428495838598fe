/*
 * Takes SSH policy texts through the whole way a policy goes: write() puts them on disk,
 * load_from() takes the system file and then the user's, and check() allows a host or refuses it.
 * Refusals are compared as text, with "" standing for allowed. The last test gives the same files
 * to the VNC reader too, to show where the two protocols part.
 */
#include "ssh/policy.h"

#include <gtest/gtest.h>

#include "policy_fixture.h"
#include "vnc/policy.h"

namespace {

using ssh::policy::EffectivePolicy;

class SshPolicyTest : public PolicyFiles {
protected:
    std::string verdict(const char *system, const char *user, const std::string &host) {
        auto checked = EffectivePolicy::load_from(write(system, user)).check(host);
        return checked.ok() ? "" : checked.error().text();
    }
    // Only the start of the refusal: the reason follows it, so callers test for a prefix with
    // rfind(..., 0) == 0.
    std::string unreadable(const std::filesystem::path &file) const {
        return "SSH is blocked: policy file unreadable (" + file.string() + ": ";
    }
};

TEST_F(SshPolicyTest, CheckTable) {
    struct Case {
        const char *name;
        const char *system;
        const char *user;
        const char *host;
        const char *refusal;
    };
    // A wrong key in [vnc] does not matter to SSH, but "enabled = tru" is not TOML, so nothing in
    // that file can be read and SSH is blocked. Hosts match without regard to case: DB.Lab.Example
    // passes *.lab.example.
    const Case cases[] = {
        {"no files", nullptr, nullptr, "h", ""},
        {"empty ssh table", "[ssh]\n", nullptr, "h", ""},
        {"system disables", "[ssh]\nenabled = false\n", "[ssh]\nenabled = true\n", "h",
         "SSH is disabled by policy"},
        {"host list", "[ssh]\nallowed_hosts = ['*.lab.example']\n", nullptr, "db.prod.example",
         "this host is not permitted by policy"},
        {"host list passes", "[ssh]\nallowed_hosts = ['*.lab.example']\n", nullptr, "DB.Lab.Example", ""},
        {"array form", "ssh = [true, ['a']]\n", nullptr, "b", "this host is not permitted by policy"},
        {"vnc key in ssh", "[ssh]\nforbid_unencrypted = true\n", nullptr, "h", "unreadable"},
        {"bad vnc section only", "[vnc]\nbogus = 1\n", nullptr, "h", ""},
        {"syntax error anywhere", "[vnc]\nenabled = tru\n", nullptr, "h", "unreadable"},
    };
    for (const Case &c : cases) {
        std::string refusal = verdict(c.system, c.user, c.host);
        // A marker in the table, not the text itself; the rows that use it have their fault in the
        // system file.
        if (std::string(c.refusal) == "unreadable")
            EXPECT_EQ(refusal.rfind(unreadable(system_file()), 0), 0u) << c.name << ": " << refusal;
        else
            EXPECT_EQ(refusal, c.refusal) << c.name;
    }
}

// The flag is only reported: check() still allows the host, so whoever opens the connection has to
// look at it.
TEST_F(SshPolicyTest, AgentForwardingIsForbiddenByAnyFileButLeftToTheCaller) {
    auto policy = EffectivePolicy::load_from(write(nullptr, "[ssh]\nforbid_agent_forwarding = true\n"));
    EXPECT_TRUE(policy.forbid_agent_forwarding);
    EXPECT_TRUE(policy.check("h").ok());
    EXPECT_FALSE(EffectivePolicy::load_from(write("[ssh]\n", nullptr)).forbid_agent_forwarding);
}

// When neither file loads, the error shown is that of the later one in the list.
TEST_F(SshPolicyTest, BothFilesBadNamesTheUserFile) {
    std::string refusal = verdict("[ssh]\nx = 1\n", "[ssh]\nenabled = 'no'\n", "h");
    EXPECT_EQ(refusal.rfind(unreadable(user_file()), 0), 0u) << refusal;
}

// [ssh] does not know forbid_unencrypted, so that section is an error, while the [vnc] table
// beside it still loads.
TEST_F(SshPolicyTest, ASectionErrorBlocksOnlyItsOwnProtocol) {
    auto files = write("[ssh]\nforbid_unencrypted = true\n[vnc]\nenabled = true\n", nullptr);
    EXPECT_FALSE(EffectivePolicy::load_from(files).check("h").ok());
    EXPECT_TRUE(vnc::policy::EffectiveVncPolicy::load_from(files).check("h", true).ok());
}

}  // namespace
