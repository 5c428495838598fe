#include "ssh/session.h"

#include "ssh/terminal_wait.h"

#include <pthread.h>

#include <algorithm>
#include <optional>
#include <system_error>

namespace ssh::session {

namespace detail {

// What the session, its reader and its writer share; the last of them to end frees it.
struct SessionShared {
    explicit SessionShared(pty::Pty child) : pty(std::move(child)) {}
    std::mutex pty_mutex;
    pty::Pty pty;
    common::BoundedQueue<std::string> input{INPUT_CAPACITY};
    std::atomic<bool> stop{false};
    // Readable once the session stops, and from then on: the threads' waits end on it.
    common::WakeEvent stopping;
    // Until the remote session begins, the writer wakes the reader each time it has given ssh
    // input (an answer, perhaps), for the login watch to look again.
    std::atomic<bool> logging_in{true};
    common::WakeEvent typed;

    ExitInfo terminate() {
        std::lock_guard lock(pty_mutex);
        auto outcome = pty.terminate(TERMINATE_GRACE);
        return outcome ? *outcome : ExitInfo{};
    }
};

}  // namespace detail

namespace {

using detail::SessionShared;

void name_thread(const char *name) { pthread_setname_np(pthread_self(), name); }

void notify(const NoticeCallback &on_notice, const Notice &notice) {
    try {
        on_notice(notice);
    } catch (...) {
        // A failing owner must not keep the reader from ending the child.
    }
}

// The writer waits for input for as long as it takes: its queue is closed when the session ends,
// and a write that waits for room in the terminal ends once the session stops.
void write_chunks(SessionShared &shared, int fd) {
    while (std::optional<std::string> chunk = shared.input.pop()) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(chunk->data());
        if (!pty::write_master(fd, {bytes, chunk->size()}, shared.stopping.fd())) break;
        if (shared.logging_in.load()) shared.typed.wake();
    }
}

// Feeds what the child wrote into the emulator, in slices, each under the lock on its own, so the
// UI thread never waits for a whole read buffer to pass through the emulator.
void feed(SessionShared &shared, LockedTerminal &terminal, std::span<const std::uint8_t> bytes) {
    std::string replies;
    for (std::size_t at = 0; at < bytes.size(); at += FEED_SLICE_BYTES) {
        std::lock_guard lock(terminal.mutex);
        terminal.terminal.feed(bytes.subspan(at, std::min(FEED_SLICE_BYTES, bytes.size() - at)));
        replies += terminal.terminal.take_replies();
    }
    if (!replies.empty()) (void)shared.input.try_push(std::move(replies));
}

// The child and its terminal as /proc names them, for the login watch's looks.
struct ChildTerminal {
    pid_t pid;
    dev_t device;
};

// Where the login stands, from the terminal's modes and, once ssh has written something, what
// ssh's processes do with the terminal.
LoginWatch::State look(LoginWatch &watch, int fd, const ChildTerminal &child) {
    const auto modes = pty::line_modes(fd);
    // Modes that cannot be read (the child is going) decide nothing.
    if (!modes) return LoginWatch::State::Waiting;
    LoginView view{modes->canonical, modes->echo};
    if (view.canonical && watch.shown()) view.processes = pty::terminal_use(child.pid, child.device);
    return watch.check(LoginWatch::Clock::now(), view);
}

// While ssh logs in, the reader looks at the terminal every POLL_SLICE, as the login watch needs,
// but for a question that stands with nothing typed for ANSWER_TAKEN: the login then waits on the
// user, and the reader on output or input alone. Once the remote session has begun it waits for
// output (or the session's end) alone.
LoginTimeout read_output(SessionShared &shared, int fd, LockedTerminal &terminal,
                         const NoticeCallback &on_notice, LoginWatch watch, const ChildTerminal &child) {
    std::vector<std::uint8_t> buffer(READ_BUFFER_BYTES);
    const int wakes[] = {shared.stopping.fd(), shared.typed.fd()};
    bool logging_in = true;
    bool waits_on_user = false;
    auto typed_at = LoginWatch::Clock::time_point{};
    while (!shared.stop.load()) {
        std::optional<std::chrono::milliseconds> slice;
        if (logging_in && !waits_on_user) slice = POLL_SLICE;
        auto waited = pty::wait_readable(fd, wakes, slice);
        if (!waited) break;
        bool fed = false;
        if (*waited == pty::Waited::Woken) {
            shared.typed.clear();
            typed_at = LoginWatch::Clock::now();
            // The question stood for as long as the reader did not look.
            if (waits_on_user) watch.question_stood_until(typed_at);
        } else if (*waited == pty::Waited::Readable) {
            auto read = pty::read_master(fd, buffer);
            if (!read || read->kind == pty::ReadResult::Kind::End) break;
            if (read->kind == pty::ReadResult::Kind::Data) {
                feed(shared, terminal, std::span<const std::uint8_t>(buffer.data(), read->bytes));
                watch.on_output(LoginWatch::Clock::now());
                fed = true;
            }
        }
        // The watch looks before the output is shown: a question in it cannot have been answered yet.
        if (logging_in) {
            const LoginWatch::State state = look(watch, fd, child);
            switch (state) {
                case LoginWatch::State::NoAnswer:
                    return LoginTimeout::NothingAsked;
                case LoginWatch::State::NotGoneOn:
                    return LoginTimeout::AfterAnswer;
                case LoginWatch::State::Started:
                    logging_in = false;
                    shared.logging_in = false;
                    break;
                case LoginWatch::State::Waiting:
                case LoginWatch::State::Asking:
                    break;
            }
            waits_on_user =
                state == LoginWatch::State::Asking && LoginWatch::Clock::now() - typed_at >= ANSWER_TAKEN;
        }
        if (fed) notify(on_notice, Output{});
    }
    return LoginTimeout::None;
}

void run_writer(std::shared_ptr<SessionShared> shared, pty::Fd fd) {
    name_thread("ssh-writer");
    try {
        write_chunks(*shared, fd.get());
    } catch (...) {
    }
    shared->input.close();
}

void run_reader(std::shared_ptr<SessionShared> shared, pty::Fd fd, std::shared_ptr<LockedTerminal> terminal,
                NoticeCallback on_notice, LoginWatch watch, ChildTerminal child) {
    name_thread("ssh-reader");
    LoginTimeout timed_out = LoginTimeout::None;
    try {
        timed_out = read_output(*shared, fd.get(), *terminal, on_notice, watch, child);
    } catch (...) {
        // An emulator failure ends the stream as the child's end would.
    }
    const ExitInfo info = shared->terminate();
    notify(on_notice, Output{});
    notify(on_notice, Exited{info, timed_out});
}

}  // namespace

common::Result<std::unique_ptr<SshSession>> SshSession::spawn(const std::filesystem::path &program,
                                                              const std::vector<std::string> &args,
                                                              const command::Environment &environment,
                                                              std::uint16_t cols, std::uint16_t rows,
                                                              NoticeCallback on_notice, LoginLimits limits) {
    cols = std::max<std::uint16_t>(cols, 1);
    rows = std::max<std::uint16_t>(rows, 1);
    auto child = pty::Pty::spawn(program, args, environment, cols, rows);
    if (!child) return std::move(child).error();
    std::unique_ptr<SshSession> session(new SshSession());
    session->child_pid_ = child->pid();
    const ChildTerminal child_terminal{child->pid(), child->terminal_device()};
    session->shared_ = std::make_shared<SessionShared>(std::move(*child));
    // From here on a failure drops `session`, whose destructor ends the child.
    session->terminal_ = std::make_shared<LockedTerminal>(cols, rows);
    auto writer_fd = session->shared_->pty.try_clone_master();
    if (!writer_fd) return std::move(writer_fd).error();
    std::optional<pty::Fd> reader_fd;
    {
        std::lock_guard lock(session->shared_->pty_mutex);
        auto cloned = session->shared_->pty.try_clone_master();
        if (!cloned) return std::move(cloned).error();
        reader_fd.emplace(std::move(*cloned));
    }
    try {
        session->writer_ = std::thread(run_writer, session->shared_, std::move(*writer_fd));
        session->reader_ =
            std::thread(run_reader, session->shared_, std::move(*reader_fd), session->terminal_,
                        std::move(on_notice), LoginWatch(limits, LoginWatch::Clock::now()), child_terminal);
    } catch (const std::system_error &error) {
        return common::fail(error.code().message()).context("cannot start the session's threads");
    }
    return session;
}

SshSession::~SshSession() { stop_and_join(); }

void SshSession::stop_and_join() {
    if (!shared_) return;
    shared_->stop = true;
    shared_->stopping.wake();
    (void)shared_->terminate();
    if (reader_.joinable()) reader_.join();
    shared_->input.close();
    if (writer_.joinable()) writer_.join();
}

void SshSession::resize(std::uint16_t cols, std::uint16_t rows) {
    cols = std::max<std::uint16_t>(cols, 1);
    rows = std::max<std::uint16_t>(rows, 1);
    {
        std::lock_guard lock(terminal_->mutex);
        terminal_->terminal.resize(cols, rows);
    }
    std::lock_guard lock(shared_->pty_mutex);
    (void)shared_->pty.set_window_size(cols, rows);
}

common::Result<void, InputError> SshSession::send_input(std::string bytes) {
    if (shared_->stop.load()) return InputError::Closed;
    if (shared_->input.try_push(std::move(bytes))) return {};
    return shared_->input.closed() ? InputError::Closed : InputError::Full;
}

}  // namespace ssh::session
