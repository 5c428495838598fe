#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

// Desktop integration: the per-user desktop entry and the 256x256 icon of the running program.
namespace branding {

inline constexpr const char *APP_ID = "com.tervik.Quintaris";
inline constexpr std::uintmax_t READ_LIMIT = 1024 * 1024;

// The program's icon, the same bytes the window shows.
std::string_view icon_bytes();

// SHA-256 as 64 lower-case hexadecimal digits.
std::string checksum(std::string_view bytes);

// The executable path as desktop-entry text, or the reason it cannot be used.
common::Result<std::string> executable_text(const std::filesystem::path &executable);

// The quoted and escaped Exec value for an executable text.
std::string exec_value(const std::string &executable);

// The complete managed entry (eleven lines) for an executable text and an icon checksum.
std::string desktop_contents(const std::string &executable, const std::string &icon_checksum);

// The entry an earlier version installed, recognised so that it can be upgraded.
std::string legacy_desktop_contents(const std::string &executable);

// The icon checksum a managed entry records; nothing when the entry is not managed.
std::optional<std::string> managed_icon_hash(std::string_view entry);

// A regular file's bytes (at most READ_LIMIT), nothing when it does not exist, or an error.
common::Result<std::optional<std::string>> read_regular(const std::filesystem::path &path);

// Replaces `path` with `contents` through a temporary file, only while it still holds `expected`
// (nothing = must not exist). True when the file was written.
common::Result<bool> atomic_update(const std::filesystem::path &path,
                                   const std::optional<std::string> &expected, const std::string &contents);

void refresh_desktop_caches(const std::filesystem::path &applications_dir,
                            const std::filesystem::path &data_home);

// Installs or refreshes the entry and icon; logs its one failure line at debug level.
void ensure_desktop_entry();

// The steps of ensure_desktop_entry for a given executable and data home; the first error ends it.
common::Result<void> install_desktop_files(const std::filesystem::path &executable,
                                           const std::filesystem::path &data_home);

}  // namespace branding
