#include "app/transfer/private_file.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace app::transfer {

common::Result<void> write_private(const std::filesystem::path &path, std::string_view bytes) {
    // A bare file name is written into the current directory.
    const std::filesystem::path target = path.has_parent_path() ? path : std::filesystem::path(".") / path;
    QSaveFile file(QFile::decodeName(target.c_str()));
    if (!file.open(QIODevice::WriteOnly))
        return common::fail("cannot create a file beside " + target.string() + ": " +
                            file.errorString().toStdString());
    // Before any byte is written: the new file takes a replaced file's permissions otherwise.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return common::fail("cannot make " + file.fileName().toStdString() +
                            " private: " + file.errorString().toStdString());
    }
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        const std::string error = file.errorString().toStdString();
        file.cancelWriting();
        return common::fail("cannot write " + target.string() + ": " + error);
    }
    // Flushes, syncs to the disk and renames onto the target.
    if (!file.commit())
        return common::fail("cannot replace " + target.string() + ": " + file.errorString().toStdString());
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
