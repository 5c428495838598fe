/*
 * Checks that a fresh session state is empty and that stop_and_join() raises the registered stop
 * flags, then joins each thread in the list and empties it.
 */
#include "app/sessions/rdp/rdp_session_state.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(RdpSessionState, StartsEmptyWithTheFirstTabIdOne) {
    app::RdpSessionState state;
    EXPECT_EQ(state.next_tab_id->value, 1u);
    EXPECT_TRUE(state.rdp_tabs->value.empty());
    EXPECT_TRUE(state.session_threads->value.empty());
}

TEST(RdpSessionState, ShutdownStopsAndJoinsEverySessionThread) {
    app::RdpSessionState state;
    std::atomic<int> finished = 0;
    for (app::TabId tab : {1u, 2u, 3u}) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        state.stop_flags->value[tab] = flag;
        state.session_threads->value.emplace_back([flag, &finished] {
            while (!flag->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++finished;
        });
    }
    // This thread has no stop flag and ends by itself, so a finished thread must be joined too:
    // three flagged ones plus this one make 4.
    state.session_threads->value.emplace_back([&finished] { ++finished; });
    state.stop_and_join();
    EXPECT_EQ(finished, 4);
    EXPECT_TRUE(state.session_threads->value.empty());
}
