#pragma once

#include <chrono>

// Tells a server that does not answer from a login the user is answering, while a starting ssh
// has not opened its session yet. The clock runs only while ssh waits on the network: a question
// in the terminal (ssh's last words end mid-line, or the terminal hides what is typed, as for a
// password) holds it, and every output starts it afresh. ssh switches the terminal out of
// canonical mode once the remote session begins; from then on nothing is timed.
namespace ssh::session {

// What the watch reads of the pseudo-terminal and the emulator at each look.
struct LoginView {
    bool canonical = true;  // the terminal is still in line mode: no remote session yet
    bool echo = true;       // typed characters are shown (off while a password is asked)
    bool mid_line = false;  // the cursor stands after text on its row
};

class LoginWatch {
public:
    using Clock = std::chrono::steady_clock;
    enum class State { Waiting, Asking, Started, NoAnswer };

    LoginWatch(Clock::duration limit, Clock::time_point start) : limit_(limit), since_(start) {}

    // ssh wrote to the terminal.
    void on_output(Clock::time_point now) { since_ = now; }
    // Where the login stands at `now`, with what the terminal shows.
    State check(Clock::time_point now, const LoginView &view);

private:
    Clock::duration limit_;
    Clock::time_point since_;
    bool started_ = false;
};

}  // namespace ssh::session
