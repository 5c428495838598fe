#include "ssh/login_watch.h"

#include <algorithm>

namespace ssh::session {

LoginWatch::State LoginWatch::check(Clock::time_point now, const LoginView &view) {
    if (started_ || !view.canonical) {
        started_ = true;
        return State::Started;
    }
    // A question stands while one of ssh's processes asks in the terminal (pty::TerminalUse),
    // however its prompt ends: a banner that ends mid-line asks nothing. A hidden answer (a
    // password) also shows in the terminal's modes. Where the system does not tell who asks,
    // anything ssh has written may be a question.
    const auto &processes = view.processes;
    if (processes && processes->asking) asker_ = processes->asking;
    if (!view.echo || (processes ? processes->asking.has_value() : shown_)) {
        asked_ = true;
        since_ = now;
        return State::Asking;
    }
    // The ssh of a jump hop that asked forwards the connection now: its server has gone on, and
    // the next one has been asked nothing yet.
    if (asked_ && asker_ && processes &&
        std::ranges::find(processes->forwarding, *asker_) != processes->forwarding.end()) {
        asked_ = false;
        asker_.reset();
        since_ = now;
    }
    if (now - since_ < (asked_ ? limits_.after_answer : limits_.silent)) return State::Waiting;
    return asked_ ? State::NotGoneOn : State::NoAnswer;
}

}  // namespace ssh::session
