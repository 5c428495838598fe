/*
 * Checks how the home, data and configuration directories are derived from the environment, with
 * the home directory of the user's account as the last resort.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "common/paths.h"
#include "peers/env_guard.h"

namespace {

namespace paths = common::paths;

std::filesystem::path account_home() {
    // The lookup gives null for a user without an entry; the empty path returned then is stopped
    // by the is_absolute() assertion in the test.
    const passwd *entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// Where the store and the configuration live follows HOME and the XDG variables only while they
// name absolute paths: otherwise each working directory would get a store of its own.
TEST(Paths, OnlyAbsoluteHomeAndXdgVariablesAreTaken) {
    struct Case {
        // An empty optional means the variable is unset, which is a different case from an empty
        // string.
        std::optional<std::string> home, data, config;
        std::filesystem::path data_dir, config_dir;
    };
    const std::filesystem::path account = account_home();
    ASSERT_TRUE(account.is_absolute());
    // Each variable is judged by itself: with HOME "home/u" and XDG_CONFIG_HOME "/c", the data
    // directory falls back to the account's home while the configuration still goes to
    // /c/quintaris.
    const Case cases[] = {
        {"/home/u", std::nullopt, std::nullopt, "/home/u/.local/share/quintaris",
         "/home/u/.config/quintaris"},
        {"/home/u", "/d", "/c", "/d/quintaris", "/c/quintaris"},
        {"/home/u", "d", "", "/home/u/.local/share/quintaris", "/home/u/.config/quintaris"},
        {".", std::nullopt, std::nullopt, account / ".local/share/quintaris", account / ".config/quintaris"},
        {"home/u", std::nullopt, "/c", account / ".local/share/quintaris", "/c/quintaris"},
        {"", "/d", std::nullopt, "/d/quintaris", account / ".config/quintaris"},
        {std::nullopt, std::nullopt, std::nullopt, account / ".local/share/quintaris",
         account / ".config/quintaris"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.home.value_or("(unset)") + " " + c.data.value_or("(unset)"));
        EnvGuard env;
        env.set("HOME", c.home);
        env.set("XDG_DATA_HOME", c.data);
        env.set("XDG_CONFIG_HOME", c.config);
        // An empty or relative HOME fails the leading slash test, so the account's home is
        // expected, just as for an unset one.
        EXPECT_EQ(paths::home_dir(),
                  c.home && c.home->starts_with('/') ? std::filesystem::path(*c.home) : account);
        EXPECT_EQ(paths::data_dir(), c.data_dir);
        EXPECT_EQ(paths::config_dir(), c.config_dir);
    }
}

}  // namespace
