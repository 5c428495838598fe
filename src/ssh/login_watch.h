#pragma once

#include <chrono>
#include <optional>

#include "ssh/terminal_wait.h"

// Tells a server that does not answer from a login the user is answering, while a starting ssh
// has not opened its session yet. The clock runs only while ssh waits on the network: a question
// in the terminal holds it, and every output starts it afresh. Until a question has been put, a
// server is given `LoginLimits::silent`; once the user has answered one, the server that asked may
// take its time over the answer (a slow sign-in step, an approval on a phone) and is given the
// longer `LoginLimits::after_answer`. A jump host that asked and has since gone on leaves the next
// server with nothing asked of it: that one is given `LoginLimits::silent` again, from then on.
// ssh switches the terminal out of canonical mode once the remote session begins; from then on
// nothing is timed.
namespace ssh::session {

struct LoginLimits {
    // Waiting on the network while nothing has been asked.
    std::chrono::milliseconds silent{20000};
    // Waiting on the network after the user has answered a question: longer than an approval on
    // a phone takes, and than OpenSSH 9.2's sshd takes after a slow PAM step of that length (it
    // then waits as long again, at most, before it answers a password).
    std::chrono::milliseconds after_answer{300000};
};

// What the watch reads of the pseudo-terminal and ssh's processes at each look.
struct LoginView {
    bool canonical = true;  // the terminal is still in line mode: no remote session yet
    bool echo = true;       // typed characters are shown (off while a password is asked)
    // Which of ssh's processes reads the terminal, and which jump hops have gone on; unknown where
    // the system does not say.
    std::optional<pty::TerminalUse> processes = pty::TerminalUse{};
};

class LoginWatch {
public:
    using Clock = std::chrono::steady_clock;
    enum class State {
        Waiting,    // ssh waits on the network, within its limit
        Asking,     // a question stands in the terminal
        Started,    // the remote session has begun
        NoAnswer,   // nothing was asked of the server, and it kept ssh waiting for `silent`
        NotGoneOn,  // the server that asked kept ssh waiting for `after_answer` after the answer
    };

    LoginWatch(LoginLimits limits, Clock::time_point start) : limits_(limits), since_(start) {}

    // ssh wrote to the terminal.
    void on_output(Clock::time_point now) {
        since_ = now;
        shown_ = true;
    }
    // The question the last look found stood until `now`, though the watch did not look meanwhile.
    void question_stood_until(Clock::time_point now) { since_ = now; }
    // Whether ssh has written anything: only then can a question stand.
    bool shown() const { return shown_; }
    // Where the login stands at `now`, with what the terminal shows.
    State check(Clock::time_point now, const LoginView &view);

private:
    LoginLimits limits_;
    Clock::time_point since_;
    bool shown_ = false;
    // A question has been put to the server ssh waits on.
    bool asked_ = false;
    // The process of ssh's that put the last question, where the system told.
    std::optional<pid_t> asker_;
    bool started_ = false;
};

}  // namespace ssh::session
