#include "db/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <tuple>

#include "common/paths.h"
#include "common/private_files.h"

namespace db {
namespace {

using Clock = std::chrono::steady_clock;

// How often a lock held by another process is tried again while a start waits for it.
constexpr auto RETRY_INTERVAL = std::chrono::milliseconds(50);

// What the lock file holds while the copy that holds it is ending; it is empty while that copy
// runs.
constexpr std::string_view ENDING_MARK = "ending\n";

std::string errno_text(int error) { return std::strerror(error); }

// An exclusive lock on `fd`, tried again while another process holds it until `deadline` has
// passed: 0, or the errno of the last try (EWOULDBLOCK when it was still held).
int lock_by(int fd, Clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || Clock::now() >= deadline) return errno;
        std::this_thread::sleep_for(RETRY_INTERVAL);
    }
}

// Whether the lock file says that the copy holding it is ending.
bool holder_ending(const std::filesystem::path &file) {
    const common::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    char text[ENDING_MARK.size()];
    return fd && ::pread(fd.get(), text, sizeof text, 0) == ssize_t(sizeof text) &&
           std::string_view(text, sizeof text) == ENDING_MARK;
}

// The lock on `locked` could not be taken: held by another process, or failed with `error`.
OpenError refusal(int error, const std::filesystem::path &directory, const std::filesystem::path &locked) {
    if (error != EWOULDBLOCK)
        return OpenError(common::Error(errno_text(error)).context("Could not lock " + locked.string()));
    // Only copies that lock the directory say in the lock file that they are ending.
    if (locked == directory && holder_ending(directory / STORE_LOCK_FILE_NAME))
        return OpenError(common::Error("The connection store in " + directory.string() +
                                       " is in use by a copy of Quintaris that is still ending"),
                         OpenRefusal::AnotherCopyEnding);
    std::string text =
        "The connection store in " + directory.string() + " is in use by another running copy of Quintaris";
    if (locked != directory) text += " (lock file " + locked.string() + ")";
    return OpenError(common::Error(text), OpenRefusal::AnotherCopy);
}

// The lock file, opened to be locked; none on a read-only file system that has none.
common::Result<common::UniqueFd, OpenError> open_lock_file(const std::filesystem::path &path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd && errno == EROFS) {
        fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd && errno == ENOENT) return common::UniqueFd();
    }
    if (!fd)
        return OpenError(
            common::Error(errno_text(errno)).context("Could not open the lock file " + path.string()));
    return fd;
}

}  // namespace

common::Result<StoreLock, OpenError> StoreLock::acquire() {
    auto directory = common::paths::data_dir();
    if (!directory) return OpenError(common::Error("Failed to determine secure system directories"));
    return acquire_in(*directory, ENDING_COPY_WAIT);
}

common::Result<StoreLock, OpenError> StoreLock::acquire_in(const std::filesystem::path &directory,
                                                           std::chrono::milliseconds wait) {
    if (std::error_code ec = common::create_private_directory(directory);
        ec && ec != std::errc::read_only_file_system)
        return OpenError(common::Error(ec.message()).context("Failed to create app data directory"));
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = started + wait;
    StoreLock lock;
    lock.directory_.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.directory_)
        return OpenError(common::Error(errno_text(errno))
                             .context("Could not open the data directory " + directory.string()));
    if (int error = lock_by(lock.directory_.get(), deadline)) return refusal(error, directory, directory);

    const std::filesystem::path file = directory / STORE_LOCK_FILE_NAME;
    auto opened = open_lock_file(file);
    if (!opened) return std::move(opened).error();
    lock.file_ = std::move(*opened);
    if (lock.file_) {
        if (int error = lock_by(lock.file_.get(), deadline)) return refusal(error, directory, file);
        // What an earlier copy said as it ended goes (a read-only file keeps it: nothing to do).
        std::ignore = ::ftruncate(lock.file_.get(), 0);
    }
    lock.waited_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return lock;
}

void StoreLock::mark_ending() {
    // A lock file that cannot be written says nothing: the other copy then refuses as AnotherCopy.
    if (file_) std::ignore = ::pwrite(file_.get(), ENDING_MARK.data(), ENDING_MARK.size(), 0);
}

}  // namespace db
