#include "common/private_files.h"

#include <sys/stat.h>

#include <cerrno>

namespace common {

std::error_code create_private_directory(const std::filesystem::path &directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) return ec;
    return make_private(directory);
}

std::error_code make_private(const std::filesystem::path &path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {errno, std::generic_category()};
    if (S_ISLNK(info.st_mode) || (info.st_mode & 077) == 0) return {};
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
