// A server that stops answering while the user works ends the session as lost, and one that is
// merely quiet does not: against xrdp, which sends nothing on a still screen and no heartbeats,
// so only its answers to the session's requests tell that it is there.
#include "against_xrdp.h"
#include "common/active_tab.h"
#include "peers/process_counts.h"

#include <freerdp/scancode.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <regex>

#include <atomic>
#include <future>
#include <thread>

namespace {

using ServerLivenessAgainstXrdp = AgainstXrdp;

using namespace std::chrono_literals;
using rdp::client::SessionEnd;
using rdp::client::SessionOutcome;

TEST_F(ServerLivenessAgainstXrdp,
       AQuietServerStaysAndLetsTheSessionSleepAndAStoppedOneIsLostWhileTheUserTypes) {
    rdp::client::SessionConfig config = session_config();
    config.time_outs.ask_server_after = 1s;
    config.time_outs.unanswered_limit = 4s;
    std::atomic<int> frames{0};
    std::atomic<pid_t> session_thread{0};
    // The tab in front, as the one the user types in is.
    const auto record = std::make_shared<rdp::SessionRecord>(41, rdp::RequestedView{1024, 768, 1, 100},
                                                             [&](const rdp::FrameUpdate &) { ++frames; });
    rdp::SessionRecord &session = *record;
    rdp::activate_tab(41, record);
    auto outcome = std::async(std::launch::async, [&] {
        session_thread = gettid();
        return rdp::client::run_session(config, session);
    });
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         !frames && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(50ms);
    ASSERT_GT(frames, 0) << "the session never showed a picture";
    ASSERT_TRUE(server().session_display(10s));

    // Nothing to send and nothing received: the session's thread waits on the server alone.
    std::this_thread::sleep_for(2s);
    const std::uint64_t woken = peers::switches_of_thread(session_thread);
    std::this_thread::sleep_for(3s);
    EXPECT_LE(peers::switches_of_thread(session_thread) - woken, 3u) << "an idle session's thread woke";

    // Shift, pressed and released: nothing on the remote screen changes.
    constexpr auto SHIFT = RDP_SCANCODE_LSHIFT;
    auto type_for = [&](std::chrono::milliseconds span) {
        for (auto until = std::chrono::steady_clock::now() + span;
             std::chrono::steady_clock::now() < until &&
             outcome.wait_for(200ms) == std::future_status::timeout;) {
            session.input().try_send({rdp::RdpInputEvent::Keyboard{SHIFT, true}});
            session.input().try_send({rdp::RdpInputEvent::Keyboard{SHIFT, false}});
        }
    };
    type_for(10s);
    ASSERT_EQ(outcome.wait_for(0s), std::future_status::timeout) << "a quiet server was taken for gone";

    ASSERT_EQ(kill(server().server_pid(), SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    type_for(15s);
    const bool ended = outcome.wait_for(0s) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - stopped;
    kill(server().server_pid(), SIGCONT);
    if (!ended) session.request_stop();
    const SessionOutcome result = outcome.get();
    ASSERT_TRUE(ended) << "a stopped server was never noticed";
    EXPECT_EQ(result.end, SessionEnd::Lost);
    EXPECT_EQ(result.message, std::nullopt);
    EXPECT_TRUE(std::regex_match(
        result.lost, std::regex(R"(the connection to 127\.0\.0\.1:\d+, up for \d+ s: )"
                                R"(the server stopped answering \(nothing received for \d+ s\))")))
        << result.lost;
    EXPECT_LT(took, 8s) << "input unanswered for 4 s ends the session";
    common::deactivate_input();
}

}  // namespace
