#include <gtest/gtest.h>

#include "ssh/login_watch.h"

namespace ssh::session {
namespace {

using namespace std::chrono_literals;
using State = LoginWatch::State;

// Where the system does not tell who reads the terminal, whatever ssh has written may be a
// question: it is never timed out, while a server that has shown nothing still is.
TEST(LoginWatch, WithoutWordOfWhoReadsAnythingShownHoldsTheClock) {
    const auto start = LoginWatch::Clock::now();
    const LoginView unknown{true, true, false, std::nullopt};
    LoginWatch quiet({1s, 3s}, start);
    EXPECT_EQ(quiet.check(start + 500ms, unknown), State::Waiting);
    EXPECT_EQ(quiet.check(start + 1s, unknown), State::NoAnswer);

    LoginWatch shown({1s, 3s}, start);
    shown.on_output(start + 100ms);
    EXPECT_EQ(shown.check(start + 1h, unknown), State::Asking);
    // Once the answer is in (ssh hides the typed password, then shows it again), the longer limit.
    EXPECT_EQ(shown.check(start + 1h + 1s, LoginView{true, false, false, std::nullopt}), State::Asking);
    EXPECT_EQ(shown.check(start + 1h + 3s, LoginView{true, true, false, false}), State::Waiting);
    EXPECT_EQ(shown.check(start + 1h + 4s, LoginView{true, true, false, false}), State::NotGoneOn);
}

}  // namespace
}  // namespace ssh::session
