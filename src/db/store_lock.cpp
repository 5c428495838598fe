#include "db/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/paths.h"
#include "common/private_files.h"

namespace db {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

common::Result<StoreLock, OpenError> StoreLock::acquire() {
    auto directory = common::paths::data_dir();
    if (!directory) return OpenError(common::Error("Failed to determine secure system directories"));
    return acquire_in(*directory);
}

common::Result<StoreLock, OpenError> StoreLock::acquire_in(const std::filesystem::path &directory) {
    if (std::error_code ec = common::create_private_directory(directory);
        ec && ec != std::errc::read_only_file_system)
        return OpenError(common::Error(ec.message()).context("Failed to create app data directory"));
    const std::filesystem::path path = directory / STORE_LOCK_FILE_NAME;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EROFS) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT) return StoreLock(-1);
    }
    if (fd < 0)
        return OpenError(
            common::Error(errno_text(errno)).context("Could not open the lock file " + path.string()));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return OpenError(common::Error("The connection store in " + directory.string() +
                                           " is in use by another running copy of Quintaris (lock file " +
                                           path.string() + ")"),
                             OpenRefusal::AnotherCopy);
        return OpenError(common::Error(errno_text(error)).context("Could not lock " + path.string()));
    }
    return StoreLock(fd);
}

StoreLock::StoreLock(StoreLock &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

StoreLock &StoreLock::operator=(StoreLock &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

StoreLock::~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace db
