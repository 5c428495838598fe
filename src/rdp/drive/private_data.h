#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace rdp::drive {

// The program's own files: its data directory (the key, the stores, the logs) and everything in
// it. A shared folder never serves them, whatever link, mount or second name leads there: every
// object a shared folder opens is compared with them by device and inode.
class PrivateData {
public:
    explicit PrivateData(std::optional<std::filesystem::path> directory);

    // Whether the object of `info` is the data directory or lies in it. The directory is looked
    // at again whenever one of its folders has changed since the last look.
    bool holds(const struct stat &info);

private:
    struct Seen {
        std::filesystem::path folder;
        std::optional<timespec> changed;  // none: the folder was not there
    };
    bool stale() const;
    void scan();

    std::mutex mutex_;
    std::optional<std::filesystem::path> directory_;
    std::set<std::pair<dev_t, ino_t>> objects_;
    std::set<dev_t> devices_;
    std::vector<Seen> seen_;
    bool scanned_ = false;
};

}  // namespace rdp::drive
