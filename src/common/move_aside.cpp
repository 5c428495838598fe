/*
 * Builds a time-stamped name for a damaged file and renames the file to it, leaving it to the
 * kernel to refuse a name already in use and trying numbered names after that.
 */
#include "common/move_aside.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <chrono>

namespace common {

std::filesystem::path quarantine_path_for(const std::filesystem::path &path) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return path.string() + ".corrupt-" + std::to_string(seconds < 0 ? 0 : seconds);
}

std::error_code move_aside(const std::filesystem::path &from, std::filesystem::path &to) {
    const std::filesystem::path base = to;
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
        if (errno == EINVAL) {  // a file system without RENAME_NOREPLACE
            std::error_code ec;
            // A taken name falls through to the next suffix, just as EEXIST does.
            if (!std::filesystem::exists(to, ec) && !ec) {
                std::filesystem::rename(from, to, ec);
                return ec;
            }
        } else if (errno != EEXIST) {
            return {errno, std::generic_category()};
        }
        // Built from the first name, not the last one tried: "a", "a-1", "a-2", never "a-1-2".
        to = base.string() + "-" + std::to_string(attempt);
    }
    return std::make_error_code(std::errc::file_exists);
}

}  // namespace common
