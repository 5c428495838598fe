#include "ssh/terminal_wait.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace ssh::pty {
namespace {

// A tree deeper or wider than this is not ssh and its jump hops.
constexpr std::size_t MAX_PROCESSES = 64;
// The device of /dev/tty (major 5, minor 0).
const dev_t DEV_TTY = makedev(5, 0);
// The device of /dev/null (major 1, minor 3).
const dev_t DEV_NULL = makedev(1, 3);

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

// The device a process's descriptor refers to, when it is a character device.
std::optional<dev_t> character_device(pid_t pid, unsigned long fd) {
    struct stat info {};
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
    return info.st_rdev;
}

// Whether the descriptor is the terminal: the slave, or /dev/tty, which stands for the
// controlling terminal that every process of ssh's session shares.
bool is_terminal(pid_t pid, unsigned long fd, dev_t device) {
    const auto found = character_device(pid, fd);
    return found && (*found == device || *found == DEV_TTY);
}

bool writes_to_null(pid_t pid) { return character_device(pid, STDOUT_FILENO) == DEV_NULL; }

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

// Whether the process holds /dev/tty open: ssh opens it for each question, writes the prompt
// through it and closes it once it has read the answer, so this also holds while ssh has not
// come to its read yet or has just had its answer.
bool holds_tty(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator descriptors("/proc/" + std::to_string(pid) + "/fd", error);
    // A process that ended meanwhile holds nothing.
    for (; !error && descriptors != std::filesystem::directory_iterator(); descriptors.increment(error)) {
        struct stat info {};
        if (::stat(descriptors->path().c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
            info.st_rdev == DEV_TTY)
            return true;
    }
    return false;
}

// Whether the process asks in the terminal: it reads the terminal or holds /dev/tty; unknown when
// the system does not show what it waits for.
std::optional<bool> asks(pid_t pid, dev_t device) {
    const auto reading = reads_terminal(pid, device);
    if (!reading || *reading) return reading;
    return holds_tty(pid);
}

std::vector<pid_t> children(pid_t pid) {
    const std::string id = std::to_string(pid);
    std::istringstream listed(read_proc("/proc/" + id + "/task/" + id + "/children").value_or(""));
    std::vector<pid_t> found;
    for (pid_t child = 0; listed >> child;) found.push_back(child);
    return found;
}

}  // namespace

std::optional<TerminalUse> terminal_use(pid_t child, dev_t device) {
    const auto own = asks(child, device);
    if (!own) return std::nullopt;
    TerminalUse use;
    if (*own) use.asking = child;
    std::vector<pid_t> pending = children(child);
    for (std::size_t seen = 0; !pending.empty() && seen < MAX_PROCESSES; ++seen) {
        const pid_t next = pending.back();
        pending.pop_back();
        // A process that ended meanwhile asks nothing and forwards nothing.
        if (!use.asking && asks(next, device).value_or(false)) use.asking = next;
        if (writes_to_null(next)) use.forwarding.push_back(next);
        for (pid_t below : children(next)) pending.push_back(below);
    }
    return use;
}

}  // namespace ssh::pty
