#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace peers {

// Watches a file (of any kind: a FIFO, a device node) for being opened or read; looking at it
// through O_PATH, stat or a listing is neither.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path &file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS) < 0)
            throw std::runtime_error("cannot watch " + file.string());
    }
    ~OpenWatch() { close(fd_); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;
    bool touched() const {
        char events[4096];
        return read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
};

}  // namespace peers
