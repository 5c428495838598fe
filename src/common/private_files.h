#pragma once

#include <sys/types.h>

#include <filesystem>
#include <system_error>

// Files of this program that only their user may read: the data directory and what it holds.
// Whatever the program creates gets a mode it names, never the process's default.
namespace common {

// Creates `directory` and every missing parent with `mode` (a umask can only take bits off it).
// Directories that exist keep their mode. Fails when the path is there but not a directory.
std::error_code create_directories(const std::filesystem::path &directory, mode_t mode);

// Creates `directory` with any missing parents, all 0700, and takes the group and other
// permission bits off `directory` itself.
std::error_code create_private_directory(const std::filesystem::path &directory);

// Takes the group and other permission bits off `path`; a symbolic link is left alone.
std::error_code make_private(const std::filesystem::path &path);

// make_private on `directory` and on every entry directly inside it. Entries that cannot be
// changed are skipped; the first error is returned.
std::error_code make_private_with_entries(const std::filesystem::path &directory);

}  // namespace common
