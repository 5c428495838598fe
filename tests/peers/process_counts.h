#pragma once

// A process's threads and open descriptors, counted from /proc, for the checks that sessions leave
// none behind.
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>

namespace peers {

inline std::size_t entries_in(const std::filesystem::path &dir) {
    return std::size_t(
        std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

inline std::size_t threads_of(pid_t pid = getpid()) {
    return entries_in("/proc/" + std::to_string(pid) + "/task");
}

inline std::size_t descriptors_of(pid_t pid = getpid()) {
    return entries_in("/proc/" + std::to_string(pid) + "/fd");
}

}  // namespace peers
