/*
 * Creates directories level by level with a named mode and takes group and other permission bits
 * off paths. Private creation chains both steps, so an existing directory is tightened too, but
 * not its existing parents.
 */
#include "common/private_files.h"

#include <sys/stat.h>

#include <cerrno>

namespace common {

std::error_code create_directories(const std::filesystem::path &directory, mode_t mode) {
    std::filesystem::path level;
    for (const auto &part : directory.lexically_normal()) {
        level /= part;
        struct stat info {};
        // Normalizing "a/b/" leaves an empty last part, skipped here. The existence test follows
        // links, so a link to a directory counts as present.
        if (part.empty() || level == level.root_path() || ::stat(level.c_str(), &info) == 0) continue;
        // EEXIST covers another process making the level after the stat; the closing is_directory
        // check still refuses a non-directory.
        if (::mkdir(level.c_str(), mode) != 0 && errno != EEXIST) return {errno, std::generic_category()};
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec) && !ec)
        return std::make_error_code(std::errc::not_a_directory);
    return ec;
}

std::error_code create_private_directory(const std::filesystem::path &directory) {
    if (std::error_code ec = create_directories(directory, 0700)) return ec;
    return make_private(directory);
}

std::error_code make_private(const std::filesystem::path &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {errno, std::generic_category()};
    // chmod follows links, so going on would change the target's mode.
    if (S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0) return {};
    // 07700 keeps the owner and special bits: 02755 becomes 02700.
    if (::chmod(path.c_str(), info.st_mode & 07700) != 0) return {errno, std::generic_category()};
    return {};
}

std::error_code make_private_with_entries(const std::filesystem::path &directory) {
    std::error_code first = make_private(directory);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec))
        if (std::error_code changed = make_private(it->path()); changed && !first) first = changed;
    if (ec && !first) first = ec;
    return first;
}

}  // namespace common
