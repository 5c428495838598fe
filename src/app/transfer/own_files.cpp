#include "app/transfer/own_files.h"

#include <sys/stat.h>

#include <system_error>

#include "rdp/drive/private_data.h"

namespace app::transfer {
namespace {

namespace fs = std::filesystem;

bool same_object(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `folder` is the data directory or lies below it, however deep, by what the folders are
// rather than by their names.
bool within(const fs::path &folder, const struct stat &data) {
    std::error_code error;
    const fs::path resolved = fs::canonical(folder, error);
    if (error) return false;
    for (fs::path up = resolved;; up = up.parent_path()) {
        struct stat info {};
        if (::stat(up.c_str(), &info) == 0 && same_object(info, data)) return true;
        if (up == up.parent_path()) return false;
    }
}

}  // namespace

std::optional<OwnFile> own_file(const fs::path &target, const std::optional<fs::path> &data_dir) {
    struct stat data {};
    if (!data_dir || ::stat(data_dir->c_str(), &data) != 0) return std::nullopt;
    // Every object of the data directory, so that a mount of one of its folders or a hard link to
    // one of its files is known too.
    rdp::drive::PrivateData own(*data_dir);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && (own.holds(info) || within(folder, data)))
        return OwnFile{*data_dir, false};
    if (::stat(target.c_str(), &info) == 0 && own.holds(info)) return OwnFile{*data_dir, true};
    return std::nullopt;
}

}  // namespace app::transfer
