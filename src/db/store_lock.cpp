#include "db/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/paths.h"
#include "common/private_files.h"

namespace db {
namespace {

using Clock = std::chrono::steady_clock;

// How often a lock held by another process is tried again while a start waits for it.
constexpr auto RETRY_INTERVAL = std::chrono::milliseconds(50);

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

// The lock on `locked` could not be taken: held by another process, or failed with `error`.
OpenError refusal(int error, const std::filesystem::path &directory, const std::filesystem::path &locked) {
    if (error != EWOULDBLOCK)
        return OpenError(common::Error(errno_text(error)).context("Could not lock " + locked.string()));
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
    if (lock.file_)
        if (int error = lock_by(lock.file_.get(), deadline)) return refusal(error, directory, file);
    lock.waited_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    return lock;
}

}  // namespace db
