#pragma once

#include <filesystem>
#include <optional>

// Per-user directories after the XDG rules. Every module finds its files through these.
namespace common::paths {

// The user's home directory: $HOME when it is an absolute path, else the password database's.
std::optional<std::filesystem::path> home_dir();

// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::filesystem::path> data_home();

// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::optional<std::filesystem::path> config_home();

// data_home()/quintaris: the store, the crash log, the audit log and the add-ins live here.
std::optional<std::filesystem::path> data_dir();

// config_home()/quintaris.
std::optional<std::filesystem::path> config_dir();

}  // namespace common::paths
