#pragma once

#include <cstddef>
#include <filesystem>

#include "peers/process.h"

namespace peers {

// A real, small file system of its own: a tmpfs mounted on a fresh directory (needs root), for
// faults of the disk itself. Unmounted and removed on destruction. Throws when it cannot mount.
class Tmpfs {
public:
    explicit Tmpfs(size_t bytes);
    ~Tmpfs();
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;

    const std::filesystem::path &path() const { return dir_.path(); }

    // Mounts it read-only; nothing on it may be open for writing. Throws on failure.
    void make_read_only();
    // Writes a file that takes every free block, so the next write that needs one fails.
    void fill();
    // Frees what fill() took.
    void empty();

private:
    TempDir dir_;
    bool mounted_ = false;
};

}  // namespace peers
