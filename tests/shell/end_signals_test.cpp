#include "shell/end_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <vector>

#include "peers/core_application.h"
#include "peers/event_pump.h"

// What a session manager sends at logout reaches the event loop, and the process lives on to end
// in order.
TEST(EndSignals, TermAndHangUpReachTheEventLoopInsteadOfEndingTheProcess) {
    peers::ensure_core_application();
    auto seen = std::make_shared<std::vector<int>>();
    end_signals::on_signal([seen](int signal_number) { seen->push_back(signal_number); });
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(peers::pump_until([&] { return seen->size() == 2; }));
    EXPECT_EQ(*seen, (std::vector<int>{SIGTERM, SIGHUP}));
}
