#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "common/bounded_queue.h"
#include "common/fair_mutex.h"
#include "common/result.h"
#include "common/wake_event.h"
#include "ssh/command.h"
#include "ssh/login_watch.h"
#include "ssh/pty.h"
#include "terminal/emulator.h"

// One running `ssh` child with everything that moves bytes between it and the program: the
// pseudo-terminal, the terminal emulator its output feeds, the bounded input queue, the
// "ssh-writer" thread that drains the queue into the child and the "ssh-reader" thread that feeds
// the child's output into the emulator and reports to the owner. It knows nothing of the UI.
namespace ssh::session {

using pty::ExitInfo;

inline constexpr std::size_t INPUT_CAPACITY = 4096;
// How often the reader looks at a login in progress, and for how long after ssh was given input
// (time for ssh to take an answer and stop asking).
inline constexpr std::chrono::milliseconds POLL_SLICE{100};
inline constexpr std::chrono::seconds ANSWER_TAKEN{1};
inline constexpr std::chrono::milliseconds TERMINATE_GRACE{500};
inline constexpr std::size_t READ_BUFFER_BYTES = 64 * 1024;
inline constexpr std::size_t FEED_SLICE_BYTES = 4096;

// The emulator and the mutex that serialises the reader thread and the UI thread. The reader takes
// it once a slice of output: a fair one, so the UI thread waits for one slice at most, never for a
// whole run of them.
struct LockedTerminal {
    LockedTerminal(unsigned cols, unsigned rows) : terminal(cols, rows) {}
    common::FairMutex mutex;
    terminal::Terminal terminal;
};

struct Output {};
// Why the session ended a starting ssh that the server kept waiting (LoginWatch).
enum class LoginTimeout {
    None,          // it did not: the child ended by itself
    NothingAsked,  // nothing had been asked within LoginLimits::silent
    AfterAnswer,   // the server did not go on within LoginLimits::after_answer after an answer
};
struct Exited {
    ExitInfo info;
    LoginTimeout timed_out = LoginTimeout::None;
};
// What the reader thread reports: new output has been fed, or the child has ended (always last,
// right after a final Output).
using Notice = std::variant<Output, Exited>;
// Called on the reader thread; it must only hand the notice on (post it), never block.
using NoticeCallback = std::function<void(const Notice &)>;

enum class InputError {
    Full,    // INPUT_CAPACITY chunks are already waiting for the writer
    Closed,  // the session is stopping or the writer has ended
};

namespace detail {
struct SessionShared;
}

class SshSession {
public:
    // Starts the child on a cols x rows pseudo-terminal (0 counts as 1) and both threads. Until the
    // remote session begins, the child is ended once the server has kept it waiting for longer
    // than `limits` allow (LoginWatch).
    static common::Result<std::unique_ptr<SshSession>> spawn(const std::filesystem::path &program,
                                                             const std::vector<std::string> &args,
                                                             const command::Environment &environment,
                                                             std::uint16_t cols, std::uint16_t rows,
                                                             NoticeCallback on_notice,
                                                             LoginLimits limits = {});

    // Stops everything: the child is ended (SIGHUP, grace, SIGKILL) and both threads are joined.
    // Takes up to about 600 ms: owners on the UI thread drop sessions elsewhere.
    ~SshSession();
    SshSession(const SshSession &) = delete;
    SshSession &operator=(const SshSession &) = delete;

    // The emulator; lock its mutex to read it.
    const std::shared_ptr<LockedTerminal> &terminal() const { return terminal_; }

    // Resizes the emulator, then the pseudo-terminal (0 counts as 1). The two locks are never held
    // together.
    void resize(std::uint16_t cols, std::uint16_t rows);

    // Queues one chunk for the child without blocking; a refused chunk is dropped.
    common::Result<void, InputError> send_input(std::string bytes);

    // The child's process id (for the owner's logs and tests).
    pid_t child_pid() const { return child_pid_; }

private:
    SshSession() = default;
    void stop_and_join();

    std::shared_ptr<LockedTerminal> terminal_;
    std::shared_ptr<detail::SessionShared> shared_;
    pid_t child_pid_ = -1;
    std::thread reader_;
    std::thread writer_;
};

}  // namespace ssh::session
