/*
 * Checks the tab records of the session state: the ids they get, what closing and removing a tab
 * each take away, and how shutdown ends the session threads. Shutdown reaches a thread through the
 * session of its tab, which the thread polls for a stop request.
 */
#include "app/sessions/rdp/tab_state.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(RdpSessionState, StartsEmptyWithTheFirstTabIdOne) {
    app::sessions::rdp::RdpSessionState state;
    EXPECT_EQ(state.next_tab_id->value, 1u);
    EXPECT_TRUE(state.tabs->value.empty());
    EXPECT_TRUE(state.session_threads->value.empty());
}

TEST(RdpSessionState, TabsAreOpenedUnderNewIdsAndRemovedOnce) {
    app::sessions::rdp::RdpSessionState state;
    const auto first = state.open_tab(QStringLiteral("a"), false, {}, WeakWindow());
    const auto second = state.open_tab(QStringLiteral("b"), true, {}, WeakWindow());
    EXPECT_EQ(first->id, 1u);
    EXPECT_EQ(second->id, 2u);
    EXPECT_EQ(second->session->tab(), 2u);
    // close() only hides the tab from rows(); find(1) still returns the same record until
    // remove_tab(1) drops it.
    first->close();
    ASSERT_EQ(state.rows().size(), 1u) << "a closed tab leaves the strip, its record stays";
    EXPECT_EQ(state.rows()[0].name, QStringLiteral("b"));
    EXPECT_EQ(state.find(1), first);
    state.remove_tab(1);
    // Removing an id that is already gone must do nothing and leave tab 2 in place.
    state.remove_tab(1);
    EXPECT_EQ(state.find(1), nullptr);
    EXPECT_EQ(state.find(2), second);
    EXPECT_EQ(state.open_tab(QString(), false, {}, WeakWindow())->id, 3u) << "ids are never reused";
}

TEST(RdpSessionState, ShutdownStopsAndJoinsEverySessionThread) {
    app::sessions::rdp::RdpSessionState state;
    std::atomic<int> finished = 0;
    for (int i = 0; i < 3; ++i) {
        auto session = state.open_tab(QString(), false, {}, WeakWindow())->session;
        // The thread holds its own copy of the session pointer, because the loop variable is gone
        // before the thread ends.
        state.session_threads->value.emplace_back([session, &finished] {
            while (!session->stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++finished;
        });
    }
    state.session_threads->value.emplace_back([&finished] { ++finished; });
    state.stop_and_join();
    EXPECT_EQ(finished, 4);
    EXPECT_TRUE(state.session_threads->value.empty());
}
