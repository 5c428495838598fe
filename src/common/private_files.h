#pragma once

#include <filesystem>
#include <system_error>

// Files of this program that only their user may read: the data directory and what it holds.
namespace common {

// Creates `directory` with any missing parents (those with the usual permissions) and takes the
// group and other permission bits off `directory` itself.
std::error_code create_private_directory(const std::filesystem::path &directory);

// Takes the group and other permission bits off `path`; a symbolic link is left alone.
std::error_code make_private(const std::filesystem::path &path);

// make_private on `directory` and on every entry directly inside it. Entries that cannot be
// changed are skipped; the first error is returned.
std::error_code make_private_with_entries(const std::filesystem::path &directory);

}  // namespace common
