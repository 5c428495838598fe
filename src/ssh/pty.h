#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "ssh/command.h"

// A child process on a pseudo-terminal of its own: the slave end is its standard input, output
// and error and its controlling terminal, so the child can prompt, switch to raw mode and receive
// window-size changes. Every descriptor is close-on-exec, so no other child inherits the master.
namespace ssh::pty {

// How a child ended: `code` after a normal exit, `signal` when a signal ended it; both absent when
// the status could not be read.
struct ExitInfo {
    std::optional<std::int32_t> code;
    std::optional<std::int32_t> signal;

    friend bool operator==(const ExitInfo &, const ExitInfo &) = default;
};

// An owned descriptor, closed on destruction.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept;
    ~Fd();
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class Pty {
public:
    // Opens the pair at cols x rows, starts `program` with exactly `args` (after argv[0]) and
    // `environment` in a new session with the slave as controlling terminal. A failed exec is an
    // error with its errno text, not a child that exits at once.
    static common::Result<Pty> spawn(const std::filesystem::path &program,
                                     const std::vector<std::string> &args,
                                     const command::Environment &environment, std::uint16_t cols,
                                     std::uint16_t rows);

    Pty(Pty &&) = default;
    Pty &operator=(Pty &&) = default;
    // Closes the master; the child is neither signalled nor waited for (see terminate).
    ~Pty() = default;

    pid_t pid() const { return pid_; }
    // The slave's device number: what the child's terminal is to /proc (terminal_wait.h).
    dev_t terminal_device() const { return terminal_device_; }

    // Another close-on-exec descriptor of the master, for a separate reader or writer.
    common::Result<Fd> try_clone_master() const;

    // TIOCSWINSZ on the master; the kernel tells the child's foreground group.
    common::Result<void> set_window_size(std::uint16_t cols, std::uint16_t rows);

    // The child's status once it has exited. Otherwise SIGHUP to its process group, up to `grace`
    // for it to exit, then SIGKILL to the group and the child. Reaps the child exactly once; later
    // calls return the same status.
    common::Result<ExitInfo> terminate(std::chrono::milliseconds grace);

private:
    Pty(pid_t pid, Fd master, dev_t terminal_device)
        : pid_(pid), master_(std::move(master)), terminal_device_(terminal_device) {}
    std::optional<common::Result<ExitInfo>> poll_exit();

    pid_t pid_ = -1;
    Fd master_;
    dev_t terminal_device_ = 0;
    std::optional<ExitInfo> exit_;
};

// What one read of the master gave.
struct ReadResult {
    enum class Kind { Data, NotReady, End };
    Kind kind = Kind::End;
    std::size_t bytes = 0;
};

// Reads what is there. The EIO that Linux reports once every holder of the slave has closed it is
// the end of the stream; a descriptor with nothing to read (EAGAIN, EINTR) is NotReady.
common::Result<ReadResult> read_master(int fd, std::span<std::uint8_t> buffer);

// Writes all of `bytes`, waiting for room for as long as it takes, and gives up without an error
// once the descriptor `stopping` is readable. An error means the master is unusable.
common::Result<void> write_master(int fd, std::span<const std::uint8_t> bytes, int stopping);

// The line discipline's modes of the child's terminal, read through the master.
struct LineModes {
    bool canonical = true;  // ICANON: input is taken a line at a time
    bool echo = true;       // ECHO: typed characters are shown
};
common::Result<LineModes> line_modes(int fd);

// What ended a wait on the master.
enum class Waited { Readable, Woken, TimedOut };

// Waits until input, a hang-up or an error is ready on `fd` (Readable, first), one of the
// descriptors `wakes` is readable (Woken), or `timeout` has passed; without one, for as long as it
// takes. EINTR counts as a time-out.
common::Result<Waited> wait_readable(int fd, std::span<const int> wakes,
                                     std::optional<std::chrono::milliseconds> timeout);

// The wait status as an ExitInfo.
ExitInfo exit_info_from_status(int status);

}  // namespace ssh::pty
