#include "app/transfer/private_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace app::transfer {

common::Result<void> write_private(const std::filesystem::path &path, std::string_view bytes) {
    // A bare file name is written into the current directory.
    const std::filesystem::path target = path.has_parent_path() ? path : std::filesystem::path(".") / path;
    // Created 0600 by mkostemp, so that nobody else can open it even for the moment before any
    // mode could be set (a temporary file of QSaveFile takes the process's umask).
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return common::fail("cannot create a file beside " + target.string() + ": " + std::strerror(errno));
    int error = 0;
    while (error == 0 && !bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        if (n > 0) bytes.remove_prefix(size_t(n));
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return common::fail("cannot write " + target.string() + ": " + std::strerror(error));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temp.c_str());
        return common::fail("cannot replace " + target.string() + ": " + std::strerror(rename_error));
    }
    return {};
}

common::Result<std::string> read_capped(const std::filesystem::path &path, size_t limit) {
    // Non-blocking open: a named pipe chosen by mistake must not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return common::fail("cannot open " + path.string() + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return common::fail(path.string() + " is not a file");
    std::string bytes;
    char chunk[64 * 1024];
    while (bytes.size() < limit) {
        const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return common::fail("cannot read " + path.string() + ": " + std::strerror(errno));
        if (got == 0) break;
        bytes.append(chunk, size_t(got));
    }
    return bytes;
}

}  // namespace app::transfer
