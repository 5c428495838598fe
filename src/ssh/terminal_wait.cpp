#include "ssh/terminal_wait.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace ssh::pty {
namespace {

// A tree deeper or wider than this is not ssh and its jump hops.
constexpr std::size_t MAX_PROCESSES = 64;
// The device of /dev/tty (major 5, minor 0).
const dev_t DEV_TTY = makedev(5, 0);

std::optional<std::string> read_proc(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text(4096, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n < 0) return std::nullopt;
    text.resize(std::size_t(n));
    return text;
}

// Whether the descriptor is the terminal: the slave, or /dev/tty, which stands for the
// controlling terminal that every process of ssh's session shares.
bool is_terminal(pid_t pid, unsigned long fd, dev_t device) {
    struct stat info {};
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    return info.st_rdev == device || info.st_rdev == DEV_TTY;
}

// /proc/PID/syscall holds the number and arguments of the call the process is blocked in, or
// "running"; nothing when it cannot be read.
std::optional<bool> reads_terminal(pid_t pid, dev_t device) {
    const auto call = read_proc("/proc/" + std::to_string(pid) + "/syscall");
    if (!call) return std::nullopt;
    std::istringstream fields(*call);
    long number = -1;
    std::string argument;
    if (!(fields >> number >> argument) || number != SYS_read) return false;
    char *end = nullptr;
    const unsigned long fd = std::strtoul(argument.c_str(), &end, 16);
    return end != argument.c_str() && *end == '\0' && is_terminal(pid, fd, device);
}

std::vector<pid_t> children(pid_t pid) {
    const std::string id = std::to_string(pid);
    std::istringstream listed(read_proc("/proc/" + id + "/task/" + id + "/children").value_or(""));
    std::vector<pid_t> found;
    for (pid_t child = 0; listed >> child;) found.push_back(child);
    return found;
}

}  // namespace

std::optional<bool> waits_for_input(pid_t child, dev_t device) {
    const auto own = reads_terminal(child, device);
    if (!own || *own) return own;
    std::vector<pid_t> pending = children(child);
    for (std::size_t seen = 0; !pending.empty() && seen < MAX_PROCESSES; ++seen) {
        const pid_t next = pending.back();
        pending.pop_back();
        // A process that ended meanwhile reads nothing.
        if (reads_terminal(next, device).value_or(false)) return true;
        for (pid_t below : children(next)) pending.push_back(below);
    }
    return false;
}

}  // namespace ssh::pty
