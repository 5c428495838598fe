#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "peers/process.h"

// A system and a per-user policy file in a private directory; nullptr leaves a file absent.
class PolicyFiles : public ::testing::Test {
protected:
    std::filesystem::path system_file() const { return dir_.path() / "etc" / "policy.toml"; }
    std::filesystem::path user_file() const { return dir_.path() / "config" / "quintaris" / "policy.toml"; }

    std::vector<std::filesystem::path> write(const char *system, const char *user) {
        std::filesystem::remove_all(dir_.path() / "etc");
        std::filesystem::remove_all(dir_.path() / "config");
        put(system_file(), system);
        put(user_file(), user);
        return {system_file(), user_file()};
    }

    // Written 0644 whatever the umask: a file that others may write is refused.
    static void put(const std::filesystem::path &path, const char *text) {
        if (!text) return;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    }

    peers::TempDir dir_;
};
