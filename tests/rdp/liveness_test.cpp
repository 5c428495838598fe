// When a running session counts its server as gone: by its heartbeats, or by input it leaves
// unanswered though it was asked; and how a server's heartbeats reach the session.
#include "rdp/liveness.h"
#include "rdp/server_watch.h"
#include "unconnected_session.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using rdp::LivenessCheck;
using Verdict = LivenessCheck::Verdict;
using Clock = LivenessCheck::Clock;

// A session's life second by second: what it sent at the start of each second, whether the
// server spoke 100 ms later, and what the check says 200 ms in.
struct Second {
    bool sent = false;
    bool heard = false;
    Verdict expected = Verdict::Alive;
};

std::vector<Verdict> run(const std::vector<Second> &seconds, bool can_ask,
                         std::optional<Clock::duration> heartbeat_limit = std::nullopt) {
    LivenessCheck check({2s, 6s});
    const Clock::time_point start{};
    Clock::time_point last_heard = start;
    std::vector<Verdict> verdicts;
    for (size_t i = 0; i < seconds.size(); ++i) {
        const Clock::time_point second = start + std::chrono::seconds(i);
        if (seconds[i].sent) check.sent(second, last_heard);
        if (seconds[i].heard) last_heard = second + 100ms;
        verdicts.push_back(check.check(second + 200ms, last_heard, heartbeat_limit, can_ask));
    }
    return verdicts;
}

std::vector<Verdict> expected(const std::vector<Second> &seconds) {
    std::vector<Verdict> verdicts;
    for (const auto &second : seconds) verdicts.push_back(second.expected);
    return verdicts;
}

constexpr Verdict ALIVE = Verdict::Alive, ASK = Verdict::Ask, GONE = Verdict::Gone;

TEST(LivenessCheck, AServerIsAskedOnlyAfterUnansweredInputAndGoneOnlyIfItStaysSilent) {
    struct Case {
        const char *what;
        bool can_ask;
        std::vector<Second> seconds;
    } cases[] = {
        {"silent while the user does nothing", true, std::vector<Second>(12)},
        {"every input answered",
         true,
         {{true, true}, {true, true}, {}, {}, {true, false}, {false, true}, {}, {}, {}, {}}},
        {"input unanswered: asked every 2 s, gone at 6 s",
         true,
         {{true}, {}, {false, false, ASK}, {true}, {false, false, ASK}, {}, {false, false, GONE}}},
        {"the answer comes after asking",
         true,
         {{true}, {}, {false, false, ASK}, {false, true}, {}, {}, {}, {}, {}, {}}},
        {"an answer clears; later input is timed afresh",
         true,
         {{true},
          {},
          {false, false, ASK},
          {false, true},
          {true},
          {},
          {false, false, ASK},
          {},
          {false, false, ASK},
          {},
          {false, false, GONE}}},
        {"a server that cannot be asked is never judged by its silence",
         false,
         {{true}, {true}, {true}, {true}, {true}, {true}, {true}, {true}, {true}, {true}}},
    };
    for (const auto &c : cases) EXPECT_EQ(run(c.seconds, c.can_ask), expected(c.seconds)) << c.what;
}

TEST(LivenessCheck, HeartbeatsSetTheBoundWhetherTheUserWorksOrNot) {
    // Heartbeats every 2 s, gone after 3 s of silence: never asked, even for unanswered input.
    const std::vector<Second> idle{{}, {false, true}, {}, {}, {false, false, GONE}};
    EXPECT_EQ(run(idle, true, 3s), expected(idle));
    const std::vector<Second> working{{true}, {true, true}, {true}, {true, true},
                                      {true}, {true, true}, {true}};
    EXPECT_EQ(run(working, true, 3s), expected(working));
}

// The session's thread checks only when the check says it may next change its mind: it reaches
// each verdict at the moment a check every millisecond would, and with nothing pending it waits on
// the server alone.
TEST(LivenessCheck, CheckingOnlyWhenNextDueGivesEachVerdictOnTime) {
    struct Case {
        const char *what;
        bool can_ask;
        std::optional<Clock::duration> heartbeat_limit;
        std::vector<std::pair<Clock::duration, Verdict>> verdicts;  // every one but Alive, from the input
    } cases[] = {
        {"input unanswered", true, std::nullopt, {{2s, ASK}, {4s, ASK}, {6s, GONE}}},
        {"3 s of silence allowed by heartbeats, the last 1 s before", true, 3s, {{2s + 1ms, GONE}}},
        {"a server that cannot be asked", false, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        LivenessCheck check({2s, 6s});
        const Clock::time_point start{};
        check.sent(start, start - 1s);
        std::vector<std::pair<Clock::duration, Verdict>> seen;
        for (Clock::time_point now = start;;) {
            const Verdict verdict = check.check(now, start - 1s, c.heartbeat_limit, c.can_ask);
            if (verdict != ALIVE) seen.emplace_back(now - start, verdict);
            if (verdict == GONE) break;
            const auto next = check.next_check(start - 1s, c.heartbeat_limit, c.can_ask);
            if (!next) break;
            ASSERT_GT(*next, now) << c.what;
            now = *next;
        }
        EXPECT_EQ(seen, c.verdicts) << c.what;
    }
    LivenessCheck answered({2s, 6s});
    answered.sent(Clock::time_point{}, Clock::time_point{} - 1s);
    EXPECT_EQ(answered.check(Clock::time_point{} + 1s, Clock::time_point{} + 500ms, std::nullopt, true),
              ALIVE);
    EXPECT_EQ(answered.next_check(Clock::time_point{} + 500ms, std::nullopt, true), std::nullopt)
        << "an answered server is awaited for as long as it takes";
}

TEST(ServerWatch, AHeartbeatAllowsSilenceForOneMoreThanTheServersOwnCount) {
    UnconnectedSession session;
    rdp::ServerWatch &server = session.record.server();
    EXPECT_EQ(server.heartbeat_limit(), std::nullopt);
    // As FreeRDP hands a heartbeat of the server to the session: every 2 s, lost after 3 missed.
    ASSERT_TRUE(session.get()->heartbeat && session.get()->heartbeat->ServerHeartbeat);
    EXPECT_TRUE(session.get()->heartbeat->ServerHeartbeat(session.get(), 2, 1, 3));
    EXPECT_EQ(server.heartbeat_limit(), Clock::duration(8s));
    server.heartbeat(5s, 0);
    EXPECT_EQ(server.heartbeat_limit(), Clock::duration(10s)) << "a count of 0 counts as 1";
    server.heartbeat(0s, 3);
    EXPECT_EQ(server.heartbeat_limit(), std::nullopt) << "a period of 0 promises nothing";
}

}  // namespace
