#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// Moving a damaged file out of the way without losing anything.
namespace common {

// "<path>.corrupt-<unix seconds>" (0 when the clock reads before 1970).
std::filesystem::path quarantine_path_for(const std::filesystem::path &path);

// Renames `from` to `to` within its file system, never replacing a file: when `to` is taken,
// "-1", "-2", ... are appended. `to` holds the name actually used.
std::error_code move_aside(const std::filesystem::path &from, std::filesystem::path &to);

}  // namespace common
