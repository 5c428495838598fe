// Connects that cannot succeed end, with a text that fits what the server did, and a session whose
// server stops answering ends as lost.
#include "certificate_prompts.h"
#include "common/log.h"
#include "peers/faulty_rdp_server.h"
#include "peers/rdp_shadow.h"
#include "rdp/client.h"
#include "rdp/drive/policy.h"

#include <freerdp/scancode.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;
using peers::FaultyRdpServer;
using rdp::client::SessionConfig;
using rdp::client::SessionEnd;
using rdp::client::SessionOutcome;

// Each test runs real client sessions against a server on the loopback address. The home directory
// is a temporary one and the policy path points into it at a file that is not created here, so the
// settings of the machine running the tests do not decide the outcome.
class ConnectEnd : public ::testing::Test {
protected:
    void SetUp() override {
        peers::use_home(home_.path());
        rdp::drive::set_system_policy_file(home_.path() / "no-system-policy.toml");
        rdp::ffi::init_bundled_addins((home_.path() / "addins").string());
        // The prompts are shared by all tests, and one of them sets a long answer delay that would
        // otherwise slow down those after it.
        certificate_prompts().reset();
        common::log::init();
    }

    // The deadline is generous unless a test times it: a busy machine connects slowly.
    static SessionConfig config_for(unsigned short port, uint8_t security,
                                    std::chrono::milliseconds connect_deadline = 20s) {
        SessionConfig config;
        config.address = "127.0.0.1";
        config.port_text = std::to_string(port);
        config.user_name = "user";
        config.password = "password";
        config.security_mode = security;
        config.time_outs.connect_deadline = connect_deadline;
        return config;
    }

    struct Ended {
        SessionOutcome outcome;
        std::chrono::steady_clock::duration took{};
    };

    // A whole session that is expected to end on its own within `limit`.
    static Ended run(SessionConfig config, std::chrono::seconds limit = 40s) {
        rdp::SessionRecord session(31, {1024, 768, 1, 100});
        const auto started = std::chrono::steady_clock::now();
        // The explicit launch policy gives the session its own thread; a deferred call would never
        // become ready in wait_for. The lambda refers to the local config and session, which is
        // sound because the result is collected before this function returns.
        auto outcome =
            std::async(std::launch::async, [&] { return rdp::client::run_session(config, session); });
        if (outcome.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "the session did not end on its own within " << limit.count() << " s";
            // The failure is already recorded; stopping the session lets get() below return, so
            // the test does not hang.
            session.request_stop();
        }
        // Members of a braced list are evaluated from left to right, so the clock is read only
        // after get() has returned, and `took` covers the session to its very end.
        return {outcome.get(), std::chrono::steady_clock::now() - started};
    }

    peers::TempDir home_;
};

TEST_F(ConnectEnd, AServerThatStallsIsUnreachableOnceTheDeadlineHasPassed) {
    struct Case {
        const char *what;
        FaultyRdpServer::Fault fault;
        uint8_t security;
    };
    // The server falls silent at a different stage in each case, and the user must see the same
    // message in all of them.
    const Case cases[] = {
        {"accepts and never answers", FaultyRdpServer::Fault::Silent, rdp::client::SECURITY_AUTO},
        {"answers half a packet", FaultyRdpServer::Fault::HalfAnswer, rdp::client::SECURITY_AUTO},
        {"silent after TLS", FaultyRdpServer::Fault::SilentAfterTls, rdp::client::SECURITY_TLS},
        {"silent after TLS, NLA offered", FaultyRdpServer::Fault::SilentAfterTls, rdp::client::SECURITY_NLA},
    };
    for (const auto &c : cases) {
        const FaultyRdpServer server(c.fault);
        const Ended ended = run(config_for(server.port(), c.security, 3s));
        EXPECT_EQ(ended.outcome.end, SessionEnd::ConnectFailed) << c.what;
        EXPECT_EQ(ended.outcome.message, rdp::client::error_text_for_code(0x20006)) << c.what;
        // The lower bound shows that the deadline ended the attempt and not some earlier error;
        // the upper one shows that the 3 s set here were used and not the default of 20 s.
        EXPECT_GE(ended.took, 3s) << c.what;
        EXPECT_LT(ended.took, 20s) << c.what;
        // Makes sure that the client really got through to the server, so that the timeout is not
        // merely a failed connection. The server that never answers is not held to this.
        if (c.fault != FaultyRdpServer::Fault::Silent) EXPECT_GT(server.requests(), 0) << c.what;
    }
}

TEST_F(ConnectEnd, AServerThatIsNotAnRdpServerIsNotTakenForASecurityProblem) {
    // The seed is fixed and the engine's output is set by the C++ standard, so the noise is the
    // same on each run and a failure can be repeated.
    std::mt19937 random(20240613);
    std::string noise(64, '\0');
    for (char &byte : noise) byte = char(random());
    // The last entry gives its length because it contains zero bytes: built from the literal
    // alone, the string would stop after its first byte. Its header states 0x13, which is those 19
    // bytes, so the packet arrives whole and only what it says is wrong.
    const std::pair<const char *, std::string> foreign[] = {
        {"a web server", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"an SSH server", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"},
        {"random bytes", noise},
        {"a TPKT with a broken negotiation part",
         std::string("\x03\x00\x00\x13\x0e\xd0\x00\x00\x12\x34\x00\x7f\x33\x08\x00\x01\x00\x00\x00", 19)},
    };
    for (const auto &[what, bytes] : foreign) {
        const FaultyRdpServer server(FaultyRdpServer::Fault::Foreign, bytes);
        const Ended ended = run(config_for(server.port(), rdp::client::SECURITY_AUTO));
        EXPECT_EQ(ended.outcome.end, SessionEnd::ConnectFailed) << what;
        EXPECT_EQ(ended.outcome.message, rdp::client::NOT_AN_RDP_SERVER_TEXT) << what;
    }
    // An RDP server that offers only its own legacy security does want another security mode.
    const FaultyRdpServer legacy(FaultyRdpServer::Fault::Foreign,
                                 std::string("\x03\x00\x00\x0b\x06\xd0\x00\x00\x12\x34\x00", 11));
    // This reply is complete too, 0x0b or 11 bytes, but has no negotiation part at all, where the
    // one above had a broken one. The client must tell the two apart and give a different message.
    EXPECT_EQ(run(config_for(legacy.port(), rdp::client::SECURITY_AUTO)).outcome.message,
              rdp::client::error_text_for_code(0x2000C));
}

TEST_F(ConnectEnd, TheUsersAnswerToTheCertificateIsNotCountedAgainstTheDeadline) {
    const peers::RdpShadow shadow;
    // The deadline leaves room for a slow connect on a busy machine; the answer alone outlasts it.
    certificate_prompts().answer_delay_ms = 12000;
    // The answer takes 12 s against a deadline of 10 s. If the clock kept running during the
    // prompt, the connect would fail before a picture could arrive.
    SessionConfig config = config_for(shadow.port(), rdp::client::SECURITY_NLA, 10s);
    // Set by the frame callback while this thread polls it, hence atomic; declared before the
    // session, so it outlives the callback that refers to it.
    std::atomic<bool> shown{false};
    rdp::SessionRecord session(32, {1024, 768, 1, 100}, [&](const rdp::FrameUpdate &) { shown = true; });
    auto outcome = std::async(std::launch::async, [&] { return rdp::client::run_session(config, session); });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The pause is the 50 ms wait in the condition, so the body is empty. A session that ends
    // early also ends the loop, and its message is then shown by the check below.
    while (!shown && outcome.wait_for(50ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
    }
    session.request_stop();
    const SessionOutcome ended = outcome.get();
    EXPECT_TRUE(shown) << (ended.message ? *ended.message : std::string("no message"));
    EXPECT_EQ(ended.end, SessionEnd::Ended);
}

// Over the graphics pipeline the shadow server answers no request to redraw an unchanged area,
// and sends nothing while its screen is still: the user's input alone must not end the session.
TEST_F(ConnectEnd, AQuietServerOverTheGraphicsPipelineIsNotTakenForGone) {
    peers::RdpShadow::Options still;
    // A clock that ticks would keep changing the screen, and those updates would hide the silence
    // that this test needs.
    still.ticking_clock = false;
    const peers::RdpShadow shadow(still);
    SessionConfig config = config_for(shadow.port(), rdp::client::SECURITY_NLA);
    // Asking after 1 s and giving up 3 s later comes to 4 s, so the 8 s of input below leave
    // enough time for a wrong verdict to show.
    config.time_outs.ask_server_after = 1s;
    config.time_outs.unanswered_limit = 3s;
    std::atomic<bool> shown{false};
    rdp::SessionRecord session(34, {1024, 768, 1, 100}, [&](const rdp::FrameUpdate &) { shown = true; });
    auto outcome = std::async(std::launch::async, [&] { return rdp::client::run_session(config, session); });
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !shown && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(shown) << "the session never showed a picture";
    constexpr auto SHIFT = RDP_SCANCODE_LSHIFT;
    for (auto until = std::chrono::steady_clock::now() + 8s;
         std::chrono::steady_clock::now() < until &&
         outcome.wait_for(200ms) == std::future_status::timeout;) {
        // Shift on its own types nothing, so the input gives the server no reason to redraw.
        session.input().try_send({rdp::RdpInputEvent::Keyboard{SHIFT, true}});
        session.input().try_send({rdp::RdpInputEvent::Keyboard{SHIFT, false}});
    }
    // Checked before the stop is requested, since only a session that is still running at this
    // point shows that it outlived the silence.
    EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout) << "a quiet server was taken for gone";
    session.request_stop();
    EXPECT_EQ(outcome.get().end, SessionEnd::Ended);
}

// The peer's host goes away: in a network namespace of this test's own, the loopback link that
// carries the session goes down, so the server neither answers nor says goodbye.
TEST_F(ConnectEnd, ASessionWhoseServerStopsAnsweringEndsAsLost) {
    // This moves only the calling thread, but threads and processes started from it later inherit
    // the namespace. It therefore has to come before the shadow server and the session. It needs
    // privileges, so the error is reported if it fails.
    ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "no network namespace of the test's own: " << std::strerror(errno);
    // The loopback link of a new network namespace starts out down, and without it nothing could
    // reach 127.0.0.1.
    ASSERT_EQ(peers::run({"ip", "link", "set", "lo", "up"}), 0);
    const peers::RdpShadow shadow;
    SessionConfig config = config_for(shadow.port(), rdp::client::SECURITY_NLA);
    // Idle time and probes add up to 1 + 2 × 1 = 3 s, and the limit for unacknowledged data is 3 s
    // as well, so the loss should be noticed long before the 30 s allowed below.
    config.time_outs.keep_alive_idle = 1s;
    config.time_outs.keep_alive_interval = 1s;
    config.time_outs.keep_alive_probes = 2;
    config.time_outs.unacknowledged_limit = 3s;
    std::atomic<bool> shown{false};
    rdp::SessionRecord session(33, {1024, 768, 1, 100}, [&](const rdp::FrameUpdate &) { shown = true; });
    auto outcome = std::async(std::launch::async, [&] { return rdp::client::run_session(config, session); });
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         !shown && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(shown) << "the session never showed a picture";

    // With the link down no closing packet can reach the client either, so it has to find out from
    // silence alone.
    ASSERT_EQ(peers::run({"ip", "link", "set", "lo", "down"}), 0);
    const auto cut = std::chrono::steady_clock::now();
    const bool ended = outcome.wait_for(30s) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - cut;
    // Restored before anything is checked, because this thread stays in the namespace and whatever
    // it does later over loopback needs the link. The time was taken first, so this does not count
    // towards it.
    peers::run({"ip", "link", "set", "lo", "up"});
    // Without a stop request, get() below would block for as long as the session failed to notice
    // the loss.
    if (!ended) session.request_stop();
    EXPECT_TRUE(ended) << "the session never noticed";
    EXPECT_EQ(outcome.get().end, SessionEnd::Lost);
    EXPECT_LT(took, 30s);
}

}  // namespace
