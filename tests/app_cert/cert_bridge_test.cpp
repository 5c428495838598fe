/*
 * Checks how app::CertPromptBridge turns a certificate question into the window's prompt
 * properties and an answer into a TrustChoice. While ask() blocks its caller, the test thread has
 * to pump the event loop for the prompt to appear, so questions meant to be shown are asked
 * through std::async. The test then plays the user: it reads the properties, calls answer() or
 * close(), and takes the result from the future. Each future is declared after its bridge and its
 * destructor waits for ask() to return, so the bridge outlives the asking thread.
 */
#include "app/trust/cert_bridge.h"
#include "peers/core_application.h"
#include "peers/event_pump.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <future>

using security::tofu::CertPrompt;
using security::tofu::TrustChoice;

namespace {

class CertBridge : public testing::Test {
protected:
    static void SetUpTestSuite() { peers::ensure_core_application(); }

    // Runs the UI event loop until `done` holds or two seconds pass.
    template <class F>
    bool pump_until(F done) {
        return peers::pump_until(std::move(done), std::chrono::seconds(2));
    }

    static CertPrompt prompt(std::string host = "rdp.example", std::string issuer = "Example CA") {
        static uint64_t next_request = 1;
        CertPrompt p;
        p.request_id = next_request++;
        p.host = std::move(host);
        p.port = 3389;
        p.fingerprint = "ab:cd";
        p.subject = "CN=rdp.example";
        p.issuer = std::move(issuer);
        return p;
    }

    MainWindow window_;
};

}  // namespace

TEST_F(CertBridge, EachAnswerMapsToItsChoice) {
    // Response 5 is none of the three known answers: an unknown number must decline, as 0 does.
    const std::pair<int, TrustChoice> answers[] = {{0, TrustChoice::Decline},
                                                   {1, TrustChoice::TrustAlways},
                                                   {2, TrustChoice::AcceptForSession},
                                                   {5, TrustChoice::Decline}};
    app::CertPromptBridge bridge(window_);
    for (auto [response, expected] : answers) {
        auto asked = std::async(std::launch::async, [&] { return bridge.ask(prompt()); });
        ASSERT_TRUE(pump_until([&] { return window_.get_cert_prompt_visible(); }));
        // Cleared by hand, so that the next round's wait is met by the next question and not by
        // the flag of this one.
        window_.set_cert_prompt_visible(false);
        bridge.answer(response);
        EXPECT_EQ(asked.get(), expected) << response;
    }
}

TEST_F(CertBridge, FillsTheDialogFromTheQuestion) {
    app::CertPromptBridge bridge(window_);
    // A leftover 7 shows that a new question sets the seconds afresh, here to 120.
    window_.set_cert_prompt_seconds_left(7);
    CertPrompt renewal = prompt("fe80::1", "Example CA");
    renewal.subject = "";
    renewal.issuer = "";
    renewal.changed = true;
    renewal.proven_renewal = true;
    auto asked = std::async(std::launch::async, [&] { return bridge.ask(renewal); });
    ASSERT_TRUE(pump_until([&] { return window_.get_cert_prompt_visible(); }));
    EXPECT_EQ(window_.get_cert_prompt_host(), "[fe80::1]:3389");
    EXPECT_EQ(window_.get_cert_prompt_fingerprint(), "ab:cd");
    EXPECT_EQ(window_.get_cert_prompt_subject(), "(not provided)");
    EXPECT_EQ(window_.get_cert_prompt_issuer(), "(not provided)");
    EXPECT_TRUE(window_.get_cert_prompt_changed());
    // The issuer text is empty here, so this flag follows proven_renewal and not a comparison of
    // names.
    EXPECT_TRUE(window_.get_cert_prompt_issuer_matches_previous());
    EXPECT_TRUE(window_.get_cert_prompt_trust_always());
    EXPECT_EQ(window_.get_cert_prompt_seconds_left(), 120);
    bridge.answer(0);
    asked.get();
}

TEST_F(CertBridge, PeerTextsAreCleanedAndCut) {
    app::CertPromptBridge bridge(window_);
    CertPrompt hostile = prompt();
    // The whole colour sequence must go, its printable [31m included, and so must U+202E (e2 80
    // ae) and the newline. The literal is split because the e of evil would otherwise be read as
    // part of the \xae escape.
    hostile.subject =
        "CN=ok\x1b[31m\xe2\x80\xae"
        "evil\n";
    hostile.issuer = std::string(400, 'i');
    auto asked = std::async(std::launch::async, [&] { return bridge.ask(hostile); });
    ASSERT_TRUE(pump_until([&] { return window_.get_cert_prompt_visible(); }));
    EXPECT_EQ(window_.get_cert_prompt_subject(), "CN=okevil");
    EXPECT_EQ(window_.get_cert_prompt_issuer(), QString(256, 'i'));
    EXPECT_FALSE(window_.get_cert_prompt_trust_always());
    bridge.answer(0);
    asked.get();
}

TEST_F(CertBridge, TimeOutDeclinesHidesAndDropsALateAnswer) {
    app::CertPromptBridge bridge(window_, std::chrono::milliseconds(150));
    auto asked = std::async(std::launch::async, [&] { return bridge.ask(prompt()); });
    ASSERT_TRUE(pump_until([&] { return window_.get_cert_prompt_visible(); }));
    // Blocks without pumping, so the decline must come without the event loop; the hiding is
    // awaited by pumping afterwards.
    EXPECT_EQ(asked.get(), TrustChoice::Decline);
    ASSERT_TRUE(pump_until([&] { return !window_.get_cert_prompt_visible(); }));
    // 1 would mean TrustAlways if it reached the next question, which must instead time out to
    // Decline.
    bridge.answer(1);

    auto next = std::async(std::launch::async, [&] { return bridge.ask(prompt("next.example")); });
    ASSERT_TRUE(pump_until([&] { return window_.get_cert_prompt_visible(); }));
    EXPECT_EQ(window_.get_cert_prompt_host(), "next.example:3389");
    EXPECT_EQ(next.get(), TrustChoice::Decline) << "the late answer must not reach the next question";
}

TEST_F(CertBridge, TwoThreadsAskingAtOnceEachGetTheirOwnAnswer) {
    app::CertPromptBridge bridge(window_);
    auto first = std::async(std::launch::async, [&] { return bridge.ask(prompt("a.example")); });
    auto second = std::async(std::launch::async, [&] { return bridge.ask(prompt("b.example")); });
    // Either thread may be shown first, so the answer is looked up by the host on screen;
    // differing answers would reveal a swap.
    std::map<QString, int> response_for = {{"a.example:3389", 1}, {"b.example:3389", 2}};
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(pump_until([&] { return window_.get_cert_prompt_visible(); }));
        const QString shown = window_.get_cert_prompt_host();
        window_.set_cert_prompt_visible(false);
        bridge.answer(response_for.at(shown));
    }
    EXPECT_EQ(first.get(), TrustChoice::TrustAlways);
    EXPECT_EQ(second.get(), TrustChoice::AcceptForSession);
}

TEST_F(CertBridge, ClosingDeclinesAPendingQuestionAtOnce) {
    app::CertPromptBridge bridge(window_);
    auto asked = std::async(std::launch::async, [&] { return bridge.ask(prompt()); });
    ASSERT_TRUE(pump_until([&] { return window_.get_cert_prompt_visible(); }));
    const auto started = std::chrono::steady_clock::now();
    bridge.close();
    EXPECT_EQ(asked.get(), TrustChoice::Decline);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // Asked on this thread with nobody pumping: a closed bridge has to decline without needing a
    // prompt.
    EXPECT_EQ(bridge.ask(prompt()), TrustChoice::Decline);
}

TEST_F(CertBridge, NoEventLoopMeansDeclineWithoutWaiting) {
    app::CertPromptBridge bridge(window_);
    ui_loop::mark_ended();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bridge.ask(prompt()), TrustChoice::Decline);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}
