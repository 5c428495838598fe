/*
 * Carries out file operations for paths that must stay beneath one folder. Opens go through
 * resolve, which lets openat2 confine the path; operations on an entry's name first get its parent
 * folder from parent_of and then act on that one name relative to it. What is found is held
 * against the private data by checked or list before it is handed out. Results travel as a Status,
 * in which failed marks the errno that means a refusal.
 */
#include "rdp/drive/confined_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <cerrno>

namespace rdp::drive {
namespace {

constexpr uint64_t BENEATH = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
// openat2 asks for a retry when a rename or mount raced with the resolution.
constexpr int RACE_RETRIES = 8;

int openat2_beneath(int root, const std::string &path, int flags, mode_t mode) {
    open_how how{};
    // openat2 refuses O_PATH with any flag that O_PATH ignores.
    how.flags = uint64_t(flags | O_CLOEXEC | ((flags & O_PATH) ? 0 : O_NOCTTY));
    // openat2 rejects a nonzero mode without O_CREAT, so the mode is dropped then.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = BENEATH;
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, root, path.empty() ? "." : path.c_str(), &how, sizeof how);
        if (fd >= 0) return int(fd);
        // Attempts run from 0 to 8, so a path that keeps racing is tried nine times before the
        // errno goes back.
        if ((errno != EAGAIN && errno != EINTR) || attempt == RACE_RETRIES) return -1;
    }
}

// Under RESOLVE_BENEATH openat2 reports a path that would leave the root as EXDEV; that one errno
// is marked as LeavesFolder.
ConfinedFolder::Status failed(int error) {
    return {error, error == EXDEV ? ConfinedFolder::Denial::LeavesFolder : ConfinedFolder::Denial::None};
}

}  // namespace

std::optional<ConfinedFolder> ConfinedFolder::open(const std::filesystem::path &root,
                                                   std::shared_ptr<PrivateData> private_data) {
    // An O_PATH descriptor is enough as a starting point for openat2 and needs no read permission
    // on the folder.
    UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || (private_data && private_data->holds(info))) return std::nullopt;
    return ConfinedFolder(std::move(fd), std::move(private_data));
}

ConfinedFolder::Status ConfinedFolder::checked(const UniqueFd &fd, struct stat &info) const {
    if (::fstat(fd.get(), &info) != 0) return failed(errno);
    if (private_data_ && private_data_->holds(info)) return {EACCES, Denial::PrivateData};
    return {};
}

ConfinedFolder::Status ConfinedFolder::resolve(std::string_view path, int flags, mode_t mode,
                                               UniqueFd &fd) const {
    fd.reset(openat2_beneath(root_.get(), std::string(path), flags, mode));
    return fd ? Status{} : failed(errno);
}

ConfinedFolder::Status ConfinedFolder::parent_of(std::string_view path, UniqueFd &parent,
                                                 std::string &name) const {
    if (path.empty()) return {EBUSY, Denial::None};  // the folder itself has no entry to change
    const size_t slash = path.rfind('/');
    // "a/b/c" splits into the folder "a/b" and the name "c"; a plain "c" has the folder "", which
    // resolves to ".".
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (Status status = resolve(folder, O_PATH | O_DIRECTORY, 0, parent); !status.ok()) return status;
    struct stat info {};
    return checked(parent, info);
}

ConfinedFolder::Status ConfinedFolder::open_at(std::string_view path, int flags, mode_t mode,
                                               Opened &opened) const {
    // The object is opened below through its proc_path, which is itself a link, so O_NOFOLLOW
    // would make that open fail.
    flags &= ~(O_TRUNC | O_NOFOLLOW);
    const bool create = flags & O_CREAT;
    if (create) {
        // Nothing is created in a folder of the program's data directory.
        UniqueFd parent;
        std::string name;
        if (Status status = parent_of(path, parent, name); !status.ok()) return status;
    }
    for (int attempt = 0;; ++attempt) {
        UniqueFd found;
        Status looked = resolve(path, O_PATH, 0, found);
        if (looked.ok()) {
            if (create && (flags & O_EXCL)) return failed(EEXIST);
            if (Status status = checked(found, opened.info); !status.ok()) return status;
            if (!S_ISDIR(opened.info.st_mode) && !S_ISREG(opened.info.st_mode))
                return {EACCES, Denial::NotServed, mode_t(opened.info.st_mode & S_IFMT)};
            if (flags & O_PATH) {
                opened.fd = std::move(found);
                return {};
            }
            // The object looked at, not whatever the name leads to by now.
            opened.fd.reset(
                ::open(proc_path(found.get()).c_str(), (flags & ~(O_CREAT | O_EXCL)) | O_CLOEXEC | O_NOCTTY));
            return opened.fd ? Status{} : failed(errno);
        }
        if (looked.error != ENOENT || !create) return looked;
        // A new file is the only thing O_EXCL opens; a name taken meanwhile is looked at again.
        if (Status made = resolve(path, flags | O_EXCL, mode, opened.fd); made.error != EEXIST) {
            if (!made.ok()) return made;
            Status status = checked(opened.fd, opened.info);
            if (!status.ok()) opened.fd.reset();
            return status;
        }
        // A link to nothing lands here: the look gives ENOENT, yet O_EXCL does not follow the link
        // and gives EEXIST. The retries bound that loop, and it ends as EEXIST.
        if ((flags & O_EXCL) || attempt == RACE_RETRIES) return failed(EEXIST);
    }
}

ConfinedFolder::Status ConfinedFolder::make_directory(std::string_view path) const {
    UniqueFd parent;
    std::string name;
    if (Status status = parent_of(path, parent, name); !status.ok()) return status;
    return ::mkdirat(parent.get(), name.c_str(), 0777) == 0 ? Status{} : failed(errno);
}

ConfinedFolder::Status ConfinedFolder::rename(std::string_view from, std::string_view to,
                                              bool replace) const {
    UniqueFd from_parent, to_parent;
    std::string from_name, to_name;
    if (Status status = parent_of(from, from_parent, from_name); !status.ok()) return status;
    if (Status status = parent_of(to, to_parent, to_name); !status.ok()) return status;
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(from_parent.get(), from_name.c_str(), to_parent.get(), to_name.c_str(), flags) == 0)
        return {};
    // EINVAL with RENAME_NOREPLACE can mean that the file system lacks the flag. With `replace` no
    // flag was passed, so the error stands.
    if (errno != EINVAL || replace) return failed(errno);
    // A file system without RENAME_NOREPLACE.
    struct stat existing {};
    if (::fstatat(to_parent.get(), to_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return failed(EEXIST);
    return ::renameat(from_parent.get(), from_name.c_str(), to_parent.get(), to_name.c_str()) == 0
               ? Status{}
               : failed(errno);
}

ConfinedFolder::Status ConfinedFolder::remove(std::string_view path) const {
    UniqueFd parent;
    std::string name;
    if (Status status = parent_of(path, parent, name); !status.ok()) return status;
    struct stat info {};
    if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
    // The type is that of the entry itself, so a link to a folder is unlinked as a link.
    // AT_REMOVEDIR makes the removal of a folder with entries fail.
    const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
    return ::unlinkat(parent.get(), name.c_str(), flags) == 0 ? Status{} : failed(errno);
}

void ConfinedFolder::list(std::string_view path, int directory,
                          const std::function<void(const std::string &, const struct stat &)> &entry) const {
    // Opening "." gives the listing a read position of its own, and closedir closes this
    // descriptor rather than the caller's. It also turns an O_PATH directory into a readable one,
    // if permissions allow.
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    // With the path "docs" the link "a" is resolved as "docs/a"; for the folder itself the prefix
    // stays empty, as paths have no leading '/'.
    const std::string prefix = path.empty() ? std::string() : std::string(path) + "/";
    while (const dirent *found = ::readdir(listing)) {
        const std::string name = found->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // An entry removed since readdir returned it is left out.
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            UniqueFd target;
            struct stat resolved {};
            if (resolve(prefix + name, O_PATH, 0, target).ok() && ::fstat(target.get(), &resolved) == 0)
                info = resolved;
        }
        // Tested after a link has taken its target's data, so a link into the private data is
        // hidden as well.
        if (private_data_ && private_data_->holds(info)) continue;
        entry(name, info);
    }
    ::closedir(listing);
}

}  // namespace rdp::drive
