/*
 * Mounts a size-limited tmpfs over a temporary directory and provokes disk faults on it. A full
 * disk comes from one filler file, which can be deleted again to give the space back; a read-only
 * disk comes from a remount.
 */
#include "peers/tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace peers {
namespace {

// Reads errno, so it must be called before anything else can change it.
std::runtime_error failure(const std::string &what) {
    return std::runtime_error("tmpfs: " + what + ": " + std::strerror(errno));
}

std::filesystem::path filler_in(const std::filesystem::path &dir) { return dir / "filler"; }

}  // namespace

Tmpfs::Tmpfs(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        throw failure("cannot mount on " + dir_.path().string() + " (tests of disk faults run as root)");
    mounted_ = true;
}

Tmpfs::~Tmpfs() {
    // Runs before dir_ is destroyed, so the directory is no longer a mount point by then.
    // MNT_DETACH lets the unmount succeed even while something on it is still open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void Tmpfs::make_read_only() {
    // A remount replaces the flags, so nosuid and nodev are given again.
    if (::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0)
        throw failure("cannot remount read-only");
}

void Tmpfs::fill() {
    const auto filler = filler_in(dir_.path());
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw failure("cannot create the filler file");
    std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last partial block too.
    while (::write(fd, block.data(), 1) > 0) {
    }
    // close() may overwrite errno, so the reason the last write failed is kept first. Only ENOSPC
    // counts as success.
    const int error = errno;
    ::close(fd);
    if (error != ENOSPC) {
        errno = error;
        throw failure("filling stopped short of a full disk");
    }
}

// Does nothing when there is no filler file.
void Tmpfs::empty() { std::filesystem::remove(filler_in(dir_.path())); }

}  // namespace peers
