#include "ssh/login_watch.h"

namespace ssh::session {

LoginWatch::State LoginWatch::check(Clock::time_point now, const LoginView &view) {
    if (started_ || !view.canonical) {
        started_ = true;
        return State::Started;
    }
    if (view.mid_line || !view.echo) {
        since_ = now;
        return State::Asking;
    }
    return now - since_ >= limit_ ? State::NoAnswer : State::Waiting;
}

}  // namespace ssh::session
