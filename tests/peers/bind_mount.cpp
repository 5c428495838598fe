/*
 * Mounts a folder on a fresh directory under /tmp for the lifetime of an object, and takes down
 * first the mount, then the directory.
 */
#include "peers/bind_mount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace peers {

BindMount::BindMount(const std::filesystem::path &source) {
    std::string pattern = "/tmp/quintaris-bind-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("bind mount: no directory to mount on");
    // mkdtemp has replaced the X's in place, so the pattern now holds the real name.
    path_ = pattern;
    if (::mount(source.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        // Saved first because rmdir may overwrite errno. The clean-up happens here since no
        // destructor runs after a throwing constructor.
        const int error = errno;
        ::rmdir(path_.c_str());
        throw std::runtime_error("bind mount: cannot mount " + source.string() + " on " + path_.string() +
                                 " (tests of bind mounts run as root): " + std::strerror(error));
    }
}

// The lazy detach succeeds even while files below the mount are still open.
BindMount::~BindMount() {
    ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
}

}  // namespace peers
