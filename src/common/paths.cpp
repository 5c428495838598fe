/*
 * Works out directories from the environment, then from the password database, and appends the
 * program's own folder name. Nothing is created or checked for existence, and nothing is cached:
 * each call reads the environment again. Without a home directory or an absolute XDG variable the
 * answer is empty, which callers have to handle.
 */
#include "common/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace common::paths {
namespace {

constexpr const char *APP_DIR_NAME = "quintaris";

std::optional<std::filesystem::path> xdg_base(const char *variable, const char *fallback) {
    if (const char *value = std::getenv(variable); value && *value) {
        std::filesystem::path path(value);
        // A relative value is passed over as if unset: XDG_DATA_HOME=data with HOME=/home/u gives
        // /home/u/.local/share.
        if (path.is_absolute()) return path;
    }
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    // A relative HOME would follow the working directory, as relative XDG variables would.
    if (const char *home = std::getenv("HOME"); home && std::filesystem::path(home).is_absolute())
        return std::filesystem::path(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() answers -1 when it has no size to suggest, and 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // A user without an entry is no error: the call returns 0 and leaves found null, so both are
    // tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> data_home() { return xdg_base("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> config_home() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> data_dir() {
    auto base = data_home();
    if (!base) return std::nullopt;
    return *base / APP_DIR_NAME;
}

std::optional<std::filesystem::path> config_dir() {
    auto base = config_home();
    if (!base) return std::nullopt;
    return *base / APP_DIR_NAME;
}

}  // namespace common::paths
