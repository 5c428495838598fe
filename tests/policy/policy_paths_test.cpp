/*
 * Checks which policy files default_paths() names, and in what order, as XDG_CONFIG_HOME and HOME
 * change. The environment belongs to the whole process, so the fixture keeps both values before a
 * test and puts them back after it. In between, each case sets both variables afresh and compares
 * the complete list, so an extra or swapped path fails too.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "security/policy_file.h"

namespace {

namespace files = security::policy_file;

// Empty when the user id has no entry or no home; the path expected in the table then starts at
// /.config.
std::string account_home() {
    const passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

class PolicyPaths : public ::testing::Test {
protected:
    void SetUp() override {
        save("XDG_CONFIG_HOME", xdg_);
        save("HOME", home_);
    }
    void TearDown() override {
        restore("XDG_CONFIG_HOME", xdg_);
        restore("HOME", home_);
    }
    // An unset variable leaves the slot without a value, which restore() turns into unsetenv; one
    // set to "" is kept as an empty string.
    static void save(const char *name, std::optional<std::string> &slot) {
        if (const char *value = std::getenv(name)) slot = value;
    }
    static void restore(const char *name, const std::optional<std::string> &slot) {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Unset and empty are separate inputs: nullptr removes the variable, "" sets it to nothing.
    static void set(const char *name, const char *value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::optional<std::string> xdg_, home_;
};

TEST_F(PolicyPaths, SystemFileFirstThenTheUsersConfigDirectory) {
    struct Case {
        const char *xdg;
        const char *home;
        std::optional<std::string> user;
    };
    // A relative value counts as unset: "relative/cfg" with HOME at /home/u gives the path under
    // /home/u/.config.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/quintaris/policy.toml"},
        {nullptr, "/home/u", "/home/u/.config/quintaris/policy.toml"},
        {"", "/home/u", "/home/u/.config/quintaris/policy.toml"},
        {"relative/cfg", "/home/u", "/home/u/.config/quintaris/policy.toml"},
        {"/cfg", nullptr, "/cfg/quintaris/policy.toml"},
        // Without an absolute HOME the password database's home is the one, never the working
        // directory.
        {nullptr, nullptr, account_home() + "/.config/quintaris/policy.toml"},
        {nullptr, "", account_home() + "/.config/quintaris/policy.toml"},
        {nullptr, ".", account_home() + "/.config/quintaris/policy.toml"},
        {"relative/cfg", "home/u", account_home() + "/.config/quintaris/policy.toml"},
    };
    for (const Case &c : cases) {
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        std::vector<std::filesystem::path> expected{"/etc/quintaris/policy.toml"};
        if (c.user) expected.push_back(*c.user);
        EXPECT_EQ(files::default_paths(), expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

}  // namespace
