/*
 * Tells whether an opened object belongs to the program's data directory by looking its device and
 * inode up in a remembered scan. A lookup first compares the modification times of the scanned
 * folders and walks the tree again when one differs. The lookup holds the mutex throughout, since
 * the scan it may start rebuilds the shared sets.
 */
#include "rdp/drive/private_data.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace rdp::drive {
namespace {

namespace fs = std::filesystem;

// The data directory is small; these bound a scan of one that is not.
constexpr int MAX_DEPTH = 6;
// Tested between folders, so the folder being listed is still recorded whole when the count passes
// this.
constexpr size_t MAX_OBJECTS = 20'000;

std::optional<timespec> changed_at(const fs::path &folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return info.st_mtim;
}

// Two absent times are equal, so a directory that is still missing causes no new scan.
bool same_time(const std::optional<timespec> &a, const std::optional<timespec> &b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec);
}

}  // namespace

PrivateData::PrivateData(std::optional<fs::path> directory) : directory_(std::move(directory)) {}

bool PrivateData::stale() const {
    if (!scanned_) return true;
    for (const Seen &seen : seen_)
        if (!same_time(changed_at(seen.folder), seen.changed)) return true;
    return false;
}

void PrivateData::scan() {
    objects_.clear();
    devices_.clear();
    seen_.clear();
    scanned_ = true;
    if (!directory_) return;
    struct Pending {
        fs::path folder;
        int depth;
    };
    std::vector<Pending> pending{{*directory_, 0}};
    struct stat top {};
    if (::lstat(directory_->c_str(), &top) == 0) {
        objects_.emplace(top.st_dev, top.st_ino);
        devices_.insert(top.st_dev);
    }
    while (!pending.empty() && objects_.size() < MAX_OBJECTS) {
        Pending current = std::move(pending.back());
        pending.pop_back();
        // The time is taken before the listing: an entry added meanwhile leaves a newer time on
        // the folder, and the next lookup scans again.
        seen_.push_back({current.folder, changed_at(current.folder)});
        const int fd = ::open(current.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // On success the stream owns the descriptor and closedir releases it; only a failure
        // leaves it to be closed here.
        DIR *listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            continue;
        }
        while (const dirent *entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat info {};
            if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            objects_.emplace(info.st_dev, info.st_ino);
            devices_.insert(info.st_dev);
            // The data directory has depth 0, so folders down to depth 6 are listed; a folder
            // found in one of those is recorded but not entered.
            if (S_ISDIR(info.st_mode) && current.depth < MAX_DEPTH)
                pending.push_back({current.folder / entry->d_name, current.depth + 1});
        }
        ::closedir(listing);
    }
}

bool PrivateData::holds(const struct stat &info) {
    std::lock_guard lock(mutex_);
    // A quick answer for other devices that spares the check of every folder. With no device
    // recorded, as when the directory was missing, it is skipped so that a directory created since
    // is found.
    if (scanned_ && !devices_.empty() && !devices_.count(info.st_dev)) return false;
    if (stale()) scan();
    return objects_.count({info.st_dev, info.st_ino}) > 0;
}

}  // namespace rdp::drive
