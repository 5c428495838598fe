/*
 * Runs a program on a new pseudo-terminal and carries its bytes, window size, line modes and exit
 * status. Pty::spawn() prepares everything that can fail in the parent, forks, and learns through
 * a pipe whether the exec worked. Reading, writing and waiting are free functions on plain
 * descriptors, so a reader and a writer can each use a duplicate of the master without touching
 * the Pty. terminate() is what signals and reaps a running child, and it keeps the outcome in
 * `exit_`. The Pty has no lock of its own: threads that share one must serialize their calls.
 */
#include "ssh/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ssh::pty {
namespace {

common::Error os_error(const std::string &what, int error) {
    return common::fail(std::system_category().message(error)).context(what);
}

winsize window_size(std::uint16_t cols, std::uint16_t rows) {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    return size;
}

// argv and envp as the exec call wants them; built before fork, since the child of a threaded
// process may only make async-signal-safe calls.
struct ExecStrings {
    // Owns the bytes that argv and envp point into, so the object must stay in place, uncopied,
    // until the exec.
    std::vector<std::string> storage;
    std::vector<char *> argv;
    std::vector<char *> envp;

    ExecStrings(const std::filesystem::path &program, const std::vector<std::string> &args,
                const command::Environment &environment) {
        storage.reserve(1 + args.size() + environment.size());
        storage.push_back(program.string());
        storage.insert(storage.end(), args.begin(), args.end());
        for (const auto &[name, value] : environment) storage.push_back(name + "=" + value);
        // Pointers are taken only once storage is complete, as growth could move the strings. With
        // two arguments and one variable, argv takes entries 0 to 2 and envp entry 3.
        for (std::size_t i = 0; i <= args.size(); ++i) argv.push_back(storage[i].data());
        argv.push_back(nullptr);
        for (std::size_t i = args.size() + 1; i < storage.size(); ++i) envp.push_back(storage[i].data());
        envp.push_back(nullptr);
    }
};

[[noreturn]] void child_failed(int report_fd) {
    const int error = errno;
    ssize_t ignored = ::write(report_fd, &error, sizeof error);
    (void)ignored;
    // _exit skips the exit handlers and the stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
}

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void exec_child(int slave, int report_fd, const ExecStrings &exec) {
    // A blocked signal stays blocked and an ignored one stays ignored across exec, so both are
    // reset. SIGKILL and SIGSTOP refuse the change, hence no check of sigaction's result.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);

    // This must precede TIOCSCTTY, since only a session leader can take a controlling terminal. It
    // also makes the child's pid its process group id, which terminate() relies on when it signals
    // -pid_.
    if (setsid() < 0) child_failed(report_fd);
    if (ioctl(slave, TIOCSCTTY, 0) < 0) child_failed(report_fd);
    if (dup2(slave, STDIN_FILENO) < 0 || dup2(slave, STDOUT_FILENO) < 0 || dup2(slave, STDERR_FILENO) < 0)
        child_failed(report_fd);
    if (slave > STDERR_FILENO) close(slave);
    // Descriptors that other code opened without close-on-exec must not reach the program either.
    if (close_range(STDERR_FILENO + 1, UINT_MAX, CLOSE_RANGE_CLOEXEC) < 0) {
        // Fallback for a kernel that refuses the call: 3 to 4095 are marked one by one. Marking
        // instead of closing keeps the report pipe usable until the exec; pipe2 has already marked
        // that one.
        for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd)
            if (fd != report_fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    child_failed(report_fd);
}

// The errno the child reported before exec, or nothing once exec closed the pipe.
std::optional<int> exec_failure(int report_fd) {
    int error = 0;
    std::size_t have = 0;
    while (have < sizeof error) {
        const ssize_t n = ::read(report_fd, reinterpret_cast<char *>(&error) + have, sizeof error - have);
        if (n < 0 && errno == EINTR) continue;
        // End of file before a whole int means that no error was reported.
        if (n <= 0) break;
        have += std::size_t(n);
    }
    if (have == sizeof error) return error;
    return std::nullopt;
}

}  // namespace

Fd &Fd::operator=(Fd &&other) noexcept {
    // Without this test a self-move would close the descriptor and go on holding its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int Fd::release() { return std::exchange(fd_, -1); }

common::Result<Pty> Pty::spawn(const std::filesystem::path &program, const std::vector<std::string> &args,
                               const command::Environment &environment, std::uint16_t cols,
                               std::uint16_t rows) {
    Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master) return os_error("cannot open a pseudo-terminal", errno);
    char slave_name[128];
    if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0 ||
        ptsname_r(master.get(), slave_name, sizeof slave_name) != 0)
        return os_error("cannot prepare the pseudo-terminal", errno);
    Fd slave(::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave) return os_error("cannot open the pseudo-terminal's slave", errno);
    struct stat slave_info {};
    if (fstat(slave.get(), &slave_info) != 0)
        return os_error("cannot read the pseudo-terminal's slave", errno);
    // Set before the fork, so the program finds the right size at its first look.
    const winsize size = window_size(cols, rows);
    if (ioctl(master.get(), TIOCSWINSZ, &size) != 0) return os_error("cannot set the window size", errno);
    // Reader and writer wait with poll, so neither ever blocks in a read or write of their own.
    const int flags = fcntl(master.get(), F_GETFL);
    if (flags < 0 || fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return os_error("cannot prepare the pseudo-terminal", errno);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return os_error("cannot create a pipe", errno);
    Fd report_read(report[0]), report_write(report[1]);
    const ExecStrings exec(program, args, environment);

    const pid_t pid = fork();
    if (pid < 0) return os_error("cannot start a process", errno);
    if (pid == 0) exec_child(slave.get(), report_write.get(), exec);

    // While the parent held the slave, the master would never report the end of the stream. Its
    // copy of the pipe's write end has to go too, or exec_failure() would wait forever after a
    // successful exec.
    slave = Fd();
    report_write = Fd();
    if (const auto error = exec_failure(report_read.get())) {
        // The child exits by itself after its report; this wait only keeps it from staying a
        // zombie.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return os_error(program.string(), *error);
    }
    // st_rdev is the terminal's own device number; st_dev would name the file system that holds
    // the node.
    return Pty(pid, std::move(master), slave_info.st_rdev);
}

common::Result<Fd> Pty::try_clone_master() const {
    // A duplicate shares the master's file status flags, so it is non-blocking as well.
    Fd copy(fcntl(master_.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy) return os_error("cannot duplicate the pseudo-terminal", errno);
    return copy;
}

common::Result<void> Pty::set_window_size(std::uint16_t cols, std::uint16_t rows) {
    const winsize size = window_size(cols, rows);
    if (ioctl(master_.get(), TIOCSWINSZ, &size) != 0) return os_error("cannot set the window size", errno);
    return {};
}

// Empty means still running. Any other answer means the child has been reaped or lost, so the
// caller must pass it through `finish` before pid_ is used again.
std::optional<common::Result<ExitInfo>> Pty::poll_exit() {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    while (done < 0 && errno == EINTR) done = waitpid(pid_, &status, WNOHANG);
    if (done == 0) return std::nullopt;
    if (done < 0) return common::Result<ExitInfo>(os_error("cannot wait for the child", errno));
    return common::Result<ExitInfo>(exit_info_from_status(status));
}

common::Result<ExitInfo> Pty::terminate(std::chrono::milliseconds grace) {
    // After a failed wait `exit_` stays empty and pid_ is -1, so a later call gives "no child"
    // instead of a status.
    if (exit_) return *exit_;
    if (pid_ <= 0) return common::fail("no child");
    // Once reaped (or lost) the pid may belong to someone else: it is never signalled again.
    const auto finish = [this](common::Result<ExitInfo> outcome) {
        pid_ = -1;
        if (outcome) exit_ = *outcome;
        return outcome;
    };
    if (auto done = poll_exit()) return finish(std::move(*done));
    kill(-pid_, SIGHUP);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Looks about every 10 ms, so a child that goes quickly does not cost the full grace. A grace
    // of 0 leads straight to SIGKILL.
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto done = poll_exit()) return finish(std::move(*done));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    pid_t done = waitpid(pid_, &status, 0);
    while (done < 0 && errno == EINTR) done = waitpid(pid_, &status, 0);
    if (done < 0) return finish(os_error("cannot wait for the child", errno));
    return finish(exit_info_from_status(status));
}

common::Result<ReadResult> read_master(int fd, std::span<std::uint8_t> buffer) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) return ReadResult{ReadResult::Kind::Data, std::size_t(n)};
    // The buffer must not be empty: a read of 0 bytes would pass for the end of the stream.
    if (n == 0 || errno == EIO) return ReadResult{ReadResult::Kind::End, 0};
    if (errno == EAGAIN || errno == EINTR) return ReadResult{ReadResult::Kind::NotReady, 0};
    return os_error("cannot read the pseudo-terminal", errno);
}

common::Result<void> write_master(int fd, std::span<const std::uint8_t> bytes, int stopping) {
    while (!bytes.empty()) {
        // Writes first and polls only when there is no room. Of 10 bytes with room for 4, 4 go out
        // and the other 6 wait in poll. `stopping` is looked at only during such a wait.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return os_error("cannot write the pseudo-terminal", errno);
        pollfd entries[] = {{fd, POLLOUT, 0}, {stopping, POLLIN, 0}};
        const int ready = poll(entries, 2, -1);
        if (ready < 0 && errno != EINTR) return os_error("cannot wait for the pseudo-terminal", errno);
        if (ready <= 0) continue;
        if (entries[1].revents & POLLIN) return {};
        // Nobody holds the slave any more: what is written would never be read.
        if (!(entries[0].revents & POLLOUT)) return common::fail("the pseudo-terminal was hung up");
    }
    return {};
}

common::Result<LineModes> line_modes(int fd) {
    termios modes{};
    // On a master, Linux answers with the slave's settings: the ones the child makes.
    if (tcgetattr(fd, &modes) != 0) return os_error("cannot read the terminal's modes", errno);
    return LineModes{(modes.c_lflag & ICANON) != 0, (modes.c_lflag & ECHO) != 0};
}

common::Result<Waited> wait_readable(int fd, std::span<const int> wakes,
                                     std::optional<std::chrono::milliseconds> timeout) {
    std::vector<pollfd> entries{{fd, POLLIN, 0}};
    for (int wake : wakes) entries.push_back({wake, POLLIN, 0});
    const int ready = poll(entries.data(), nfds_t(entries.size()), timeout ? int(timeout->count()) : -1);
    if (ready < 0) {
        if (errno == EINTR) return Waited::TimedOut;
        return os_error("cannot wait for the pseudo-terminal", errno);
    }
    // A hang-up counts as Readable so that the caller goes on to read_master() and gets End there.
    // As `fd` comes first, a wake that is ready at the same time goes unreported by this call.
    if (entries.front().revents & (POLLIN | POLLERR | POLLHUP)) return Waited::Readable;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].revents & POLLIN) return Waited::Woken;
    return Waited::TimedOut;
}

ExitInfo exit_info_from_status(int status) {
    ExitInfo info;
    // An exit with 3 gives code 3 and no signal; a death by SIGKILL gives signal 9 and no code.
    if (WIFEXITED(status)) info.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) info.signal = WTERMSIG(status);
    return info;
}

}  // namespace ssh::pty
