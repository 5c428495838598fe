#pragma once

#include "common/unique_fd.h"
#include "rdp/drive/private_data.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A shared folder as the remote side reaches it: every path it names is resolved beneath the
// folder by the kernel, on the open itself (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_MAGICLINKS), so that no link, ".." or absolute name leads out of it, and nothing of
// the program's data directory is served. It serves folders and regular files only: a name is
// looked at before it is opened, and a FIFO, socket or device is never opened (opening one acts:
// a FIFO lets its blocked writer go, a device does what its driver does on an open).
namespace rdp::drive {

using common::proc_path;
using common::UniqueFd;

// Paths are relative to the folder: components joined by '/', no leading '/', "" for the
// folder itself. The caller refuses "." and ".." components and empty ones.
class ConfinedFolder {
public:
    enum class Denial { None, LeavesFolder, PrivateData, NotServed };
    // The outcome of one operation: errno (0 on success) and, for a refusal of this class, why;
    // for NotServed, the file type (S_IFMT bits) of what was refused.
    struct Status {
        int error = 0;
        Denial denial = Denial::None;
        mode_t type = 0;
        bool ok() const { return error == 0; }
    };
    struct Opened {
        UniqueFd fd;
        struct stat info {};
    };

    // The folder at `root`, itself no link; nothing when it cannot be opened as a directory.
    static std::optional<ConfinedFolder> open(const std::filesystem::path &root,
                                              std::shared_ptr<PrivateData> private_data);

    // Opens `path` with open(2) `flags` (O_CREAT and O_EXCL allowed; never O_TRUNC: truncate
    // after the open, once the object is known to be one the folder may serve). What the name
    // leads to is looked at first (O_PATH, which opens nothing) and that very object is opened,
    // only when it is a folder or a regular file. A file that is created gets `mode` less the
    // umask; a name that leads nowhere (a link to nothing) is not created.
    Status open_at(std::string_view path, int flags, mode_t mode, Opened &opened) const;
    Status make_directory(std::string_view path) const;
    // Renames the entry `from` (a link itself, not its target) to `to`; an entry at `to` is
    // replaced only when `replace`.
    Status rename(std::string_view from, std::string_view to, bool replace) const;
    // Removes the entry (a link itself, not its target); a folder only when empty.
    Status remove(std::string_view path) const;

    // The entries of the folder `path`, opened as `directory`, but "." and "..": each with what
    // opening it would show (a link staying in the folder shows its target, one leading out of
    // it the link itself); entries of the program's data directory are left out.
    void list(std::string_view path, int directory,
              const std::function<void(const std::string &name, const struct stat &info)> &entry) const;

    // The folder itself, opened for its file system's figures (fstatvfs).
    int root_fd() const { return root_.get(); }

private:
    ConfinedFolder(UniqueFd root, std::shared_ptr<PrivateData> private_data)
        : root_(std::move(root)), private_data_(std::move(private_data)) {}
    Status resolve(std::string_view path, int flags, mode_t mode, UniqueFd &fd) const;
    // The folder holding the entry `path`, opened for *at calls, and the entry's name.
    Status parent_of(std::string_view path, UniqueFd &parent, std::string &name) const;
    Status checked(const UniqueFd &fd, struct stat &info) const;

    UniqueFd root_;
    std::shared_ptr<PrivateData> private_data_;
};

}  // namespace rdp::drive
