/*
 * Checks the hand-over of a trust decision between a thread blocked in ask() and another that
 * calls answer() with a request id. Where an answer has to arrive during the wait, ask() runs in
 * std::async, and a promise set in its show callback tells the test that the question is pending.
 * A timeout or a question that cannot be shown is expected to come back as Decline.
 */
#include "security/prompt_exchange.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using security::tofu::CertPrompt;
using security::tofu::PromptExchange;
using security::tofu::TrustChoice;

CertPrompt question(uint64_t id) {
    CertPrompt prompt;
    prompt.host = "h";
    prompt.request_id = id;
    return prompt;
}

TEST(PromptExchange, AnswerReachesOnlyItsOwnQuestion) {
    PromptExchange exchange;
    std::promise<uint64_t> shown;
    auto asked = std::async(std::launch::async, [&] {
        return exchange.ask(
            question(7),
            [&](const CertPrompt &p) {
                shown.set_value(p.request_id);
                return true;
            },
            10s);
    });
    // Blocks until the callback has run; otherwise answer(7) could come before question 7 was
    // asked, and the outcome would depend on thread timing.
    EXPECT_EQ(shown.get_future().get(), 7u);
    EXPECT_FALSE(exchange.answer(6, TrustChoice::TrustAlways)) << "an answer to another question";
    EXPECT_TRUE(exchange.answer(7, TrustChoice::AcceptForSession));
    EXPECT_FALSE(exchange.answer(7, TrustChoice::TrustAlways)) << "a second answer";
    EXPECT_EQ(asked.get(), TrustChoice::AcceptForSession);
}

TEST(PromptExchange, TimeOutDeclinesAndALateAnswerTouchesNothing) {
    PromptExchange exchange;
    EXPECT_EQ(exchange.ask(
                  question(1), [](const CertPrompt &) { return true; }, 50ms),
              TrustChoice::Decline);
    EXPECT_FALSE(exchange.answer(1, TrustChoice::TrustAlways));

    std::promise<void> shown;
    auto next = std::async(std::launch::async, [&] {
        return exchange.ask(
            question(2),
            [&](const CertPrompt &) {
                shown.set_value();
                return true;
            },
            300ms);
    });
    shown.get_future().wait();
    EXPECT_FALSE(exchange.answer(1, TrustChoice::TrustAlways))
        << "the late answer must not land on question 2";
    EXPECT_EQ(next.get(), TrustChoice::Decline);
}

TEST(PromptExchange, QuestionThatCannotBeShownDeclinesAtOnce) {
    PromptExchange exchange;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange.ask(
                  question(3), [](const CertPrompt &) { return false; }, 10s),
              TrustChoice::Decline);
    EXPECT_EQ(exchange.ask(question(4), nullptr, 10s), TrustChoice::Decline);
    // Both calls allow 10s, so a total under 5s shows that neither a callback returning false nor
    // a null one waited for its timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
