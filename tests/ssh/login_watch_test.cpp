#include <gtest/gtest.h>

#include "ssh/login_watch.h"

namespace ssh::session {
namespace {

using namespace std::chrono_literals;
using State = LoginWatch::State;

constexpr pid_t SSH = 100, HOP = 101;

LoginView reading(pid_t reader) { return LoginView{true, true, pty::TerminalUse{reader, {}}}; }
LoginView forwarding(std::vector<pid_t> hops) {
    return LoginView{true, true, pty::TerminalUse{{}, std::move(hops)}};
}
const LoginView NOBODY_READS{};

// Where the system does not tell who reads the terminal, whatever ssh has written may be a
// question: it is never timed out, while a server that has shown nothing still is.
TEST(LoginWatch, WithoutWordOfWhoReadsAnythingShownHoldsTheClock) {
    const auto start = LoginWatch::Clock::now();
    const LoginView unknown{true, true, std::nullopt};
    LoginWatch quiet({1s, 3s}, start);
    EXPECT_EQ(quiet.check(start + 500ms, unknown), State::Waiting);
    EXPECT_EQ(quiet.check(start + 1s, unknown), State::NoAnswer);

    LoginWatch shown({1s, 3s}, start);
    shown.on_output(start + 100ms);
    EXPECT_EQ(shown.check(start + 1h, unknown), State::Asking);
    // Once the answer is in (ssh hides the typed password, then shows it again), the longer limit.
    EXPECT_EQ(shown.check(start + 1h + 1s, LoginView{true, false, std::nullopt}), State::Asking);
    EXPECT_EQ(shown.check(start + 1h + 3s, NOBODY_READS), State::Waiting);
    EXPECT_EQ(shown.check(start + 1h + 4s, NOBODY_READS), State::NotGoneOn);
}

// The longer limit is the asking server's only: a jump host keeps it while its ssh is still logging
// in, and once its ssh forwards the connection the next server, asked nothing yet, is given the
// shorter one from then on.
TEST(LoginWatch, TheLimitAfterAnAnswerIsTheAskingServersOnly) {
    struct Case {
        const char *name;
        pid_t asker;
        std::vector<pid_t> forwarding;  // from 2.5 s after the answer
        State at_3400ms, at_3500ms;     // after the answer
    };
    const Case cases[] = {
        {"a jump host taking its time over its answer", HOP, {}, State::NotGoneOn, State::NotGoneOn},
        {"a silent server behind a jump host that went on", HOP, {HOP}, State::Waiting, State::NoAnswer},
        {"the target taking its time behind a jump host", SSH, {HOP}, State::NotGoneOn, State::NotGoneOn},
    };
    const auto start = LoginWatch::Clock::now(), answered = start + 10s;
    for (const Case &c : cases) {
        LoginWatch watch({1s, 3s}, start);
        watch.on_output(start);
        EXPECT_EQ(watch.check(answered, reading(c.asker)), State::Asking) << c.name;
        EXPECT_EQ(watch.check(answered + 1s, NOBODY_READS), State::Waiting) << c.name;
        EXPECT_EQ(watch.check(answered + 2500ms, forwarding(c.forwarding)), State::Waiting) << c.name;
        EXPECT_EQ(watch.check(answered + 3400ms, forwarding(c.forwarding)), c.at_3400ms) << c.name;
        EXPECT_EQ(watch.check(answered + 3500ms, forwarding(c.forwarding)), c.at_3500ms) << c.name;
    }
}

}  // namespace
}  // namespace ssh::session
