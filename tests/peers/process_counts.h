#pragma once

// A process's threads and open descriptors, counted from /proc, for the checks that sessions leave
// none behind, and how often its threads were woken, for the checks that idle sessions sleep.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

// How often the thread was switched to (voluntary and involuntary switches): each wake-up counts.
inline std::uint64_t switches_of_thread(pid_t thread, pid_t pid = getpid()) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/status");
    std::uint64_t total = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stoull(line.substr(line.find(':') + 1));
    return total;
}

// The same summed over the process's threads of that name.
inline std::uint64_t switches_of_threads_named(const std::string &name, pid_t pid = getpid()) {
    std::uint64_t total = 0;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string thread_name;
        if (std::getline(comm, thread_name) && thread_name == name)
            total += switches_of_thread(pid_t(std::stol(task.path().filename().string())), pid);
    }
    return total;
}

}  // namespace peers
