#pragma once

#include <chrono>
#include <optional>

// Tells a server that does not answer from a login the user is answering, while a starting ssh
// has not opened its session yet. The clock runs only while ssh waits on the network: a question
// in the terminal holds it, and every output starts it afresh. Until a question has been put, a
// server is given `LoginLimits::silent`; once the user has answered one, the server may take its
// time over the answer (a slow sign-in step, an approval on a phone) and is given the longer
// `LoginLimits::after_answer`. ssh switches the terminal out of canonical mode once the remote
// session begins; from then on nothing is timed.
namespace ssh::session {

struct LoginLimits {
    // Waiting on the network while nothing has been asked.
    std::chrono::milliseconds silent{20000};
    // Waiting on the network after the user has answered a question: longer than an approval on
    // a phone takes, and than OpenSSH 9.2's sshd takes after a slow PAM step of that length (it
    // then waits as long again, at most, before it answers a password).
    std::chrono::milliseconds after_answer{300000};
};

// What the watch reads of the pseudo-terminal, the emulator and ssh's processes at each look.
struct LoginView {
    bool canonical = true;  // the terminal is still in line mode: no remote session yet
    bool echo = true;       // typed characters are shown (off while a password is asked)
    bool mid_line = false;  // the cursor stands after text on its row
    // A process of ssh's waits in a read of the terminal; unknown where the system does not say.
    std::optional<bool> reading = false;
};

class LoginWatch {
public:
    using Clock = std::chrono::steady_clock;
    enum class State {
        Waiting,    // ssh waits on the network, within its limit
        Asking,     // a question stands in the terminal
        Started,    // the remote session has begun
        NoAnswer,   // nothing was asked, and the server kept ssh waiting for `silent`
        NotGoneOn,  // the server kept ssh waiting for `after_answer` after the user's answer
    };

    LoginWatch(LoginLimits limits, Clock::time_point start) : limits_(limits), since_(start) {}

    // ssh wrote to the terminal.
    void on_output(Clock::time_point now) {
        since_ = now;
        shown_ = true;
    }
    // Whether ssh has written anything: only then can a question stand.
    bool shown() const { return shown_; }
    // Where the login stands at `now`, with what the terminal shows.
    State check(Clock::time_point now, const LoginView &view);

private:
    LoginLimits limits_;
    Clock::time_point since_;
    bool shown_ = false;
    bool asked_ = false;
    bool started_ = false;
};

}  // namespace ssh::session
