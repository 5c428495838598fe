#include "ssh/login_watch.h"

namespace ssh::session {

LoginWatch::State LoginWatch::check(Clock::time_point now, const LoginView &view) {
    if (started_ || !view.canonical) {
        started_ = true;
        return State::Started;
    }
    // A question stands while ssh reads the terminal for its answer: its prompt may end mid-line
    // or with a line break, and a hidden answer (a password) shows in the terminal's modes. Where
    // the system does not tell who reads, anything ssh has written may be a question.
    if (view.mid_line || !view.echo || view.reading.value_or(shown_)) {
        asked_ = true;
        since_ = now;
        return State::Asking;
    }
    if (now - since_ < (asked_ ? limits_.after_answer : limits_.silent)) return State::Waiting;
    return asked_ ? State::NotGoneOn : State::NoAnswer;
}

}  // namespace ssh::session
