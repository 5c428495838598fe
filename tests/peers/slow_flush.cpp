// A slow disk for the program it is preloaded into (LD_PRELOAD), as an NFS home or a USB stick
// is one: each flush to disk (fsync, fdatasync) of a file or folder below the folder that
// QUINTARIS_SLOW_FLUSH_FOLDER names waits QUINTARIS_SLOW_FLUSH_MS milliseconds first, then is
// made. Every other call is left as it is.
#include <dlfcn.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Flush = int (*)(int);

bool below_slow_folder(int fd) {
    const char *folder = std::getenv("QUINTARIS_SLOW_FLUSH_FOLDER");
    if (!folder || !*folder) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n < 0) return false;
    path[n] = '\0';
    const size_t length = std::strlen(folder);
    return std::strncmp(path, folder, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

void wait_as_the_disk_does() {
    const char *text = std::getenv("QUINTARIS_SLOW_FLUSH_MS");
    const long ms = text ? std::strtol(text, nullptr, 10) : 0;
    timespec left{ms / 1000, (ms % 1000) * 1'000'000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int slowed(const char *name, int fd) {
    const Flush flush = reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, name));
    if (below_slow_folder(fd)) wait_as_the_disk_does();
    return flush(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return slowed("fsync", fd); }
extern "C" int fdatasync(int fd) { return slowed("fdatasync", fd); }
