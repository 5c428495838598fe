/*
 * Checks the crash-report scrubber from the inside out: how replacement pairs are built from HOME
 * and USER, how pairs are applied to one string and to a JSON value, and which parts of a whole
 * event are rewritten, removed or left alone. The pairs form an ordered list, home directory
 * before user name, and the order decides the result. The string and value tests pass their pairs
 * in directly, while scrub_event() takes only the event, so its tests must set both variables
 * before the call.
 */
#include "common/crash_report/scrub.h"

#include <gtest/gtest.h>

#include "peers/env_guard.h"

using common::crash_report::ReplacementPairs;
using nlohmann::json;

namespace {

// One setting of the two variables and the pairs it must give. An empty optional stands for a
// variable that is not set, which differs from one set to an empty text.
struct PairsCase {
    std::optional<std::string> home;
    std::optional<std::string> user;
    ReplacementPairs expected;
};

TEST(ReplacementPairs, FollowTheHomeAndUserRules) {
    // A home of "/" gives no pair, as it would match in every path, while "/h" already does. The
    // user "root" gives none, and a name needs four characters: "abc" is dropped and "abcd" kept.
    // The length counts characters, so six bytes that make three characters are still too short.
    const std::vector<PairsCase> cases = {
        {"/home/demo", "demo", {{"/home/demo", "~"}, {"demo", "<user>"}}},
        {"/", "demo", {{"demo", "<user>"}}},
        {"/h", std::nullopt, {{"/h", "~"}}},
        {std::nullopt, "root", {}},
        {"/root", "root", {{"/root", "~"}}},
        {std::nullopt, "abc", {}},
        {std::nullopt, "abcd", {{"abcd", "<user>"}}},
        {std::nullopt, "\xc3\xa9\xc3\xa9\xc3\xa9", {}},  // three characters in six bytes
        {"/home/\xff\xfe", "jo\xffy", {}},               // not valid UTF-8
        {std::nullopt, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        // The environment belongs to the whole process, so each row has its own guard and sets
        // both variables, the absent ones too, instead of inheriting values from the row before.
        EnvGuard env;
        env.set("HOME", c.home);
        env.set("USER", c.user);
        EXPECT_EQ(common::crash_report::replacement_pairs_from_env(), c.expected)
            << "HOME=" << c.home.value_or("<unset>") << " USER=" << c.user.value_or("<unset>");
    }
}

TEST(ScrubStr, ReplacesEveryOccurrenceHomeFirst) {
    // With the pairs the other way round, "/home/demo/file.txt" would first become
    // "/home/<user>/file.txt", and the home directory would no longer match.
    const ReplacementPairs pairs = {{"/home/demo", "~"}, {"demo", "<user>"}};
    // Matching is by plain text with no regard for word or path boundaries: "/home/demonstrator/x"
    // starts with the home directory and becomes "~nstrator/x".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cannot read /home/demo/file.txt for demo", "cannot read ~/file.txt for <user>"},
        {"/home/demo/notes", "~/notes"},
        {"demonstration", "<user>nstration"},
        {"demodemo", "<user><user>"},
        {"/home/demo/a and /home/demo/b", "~/a and ~/b"},
        {"/home/demonstrator/x", "~nstrator/x"},
        {"nothing to see", "nothing to see"},
        {"", ""},
    };
    for (auto [input, expected] : cases) {
        // scrub_str() changes its argument in place; the copy keeps the input for the failure
        // message.
        std::string text = input;
        common::crash_report::scrub_str(text, pairs);
        EXPECT_EQ(text, expected) << input;
    }
}

TEST(ScrubStr, OccurrencesDoNotOverlap) {
    // The search goes on after each match: "aa" is found at 0 and at 2, and the single "a" left at
    // 4 stays, which gives "bba".
    std::string text = "aaaaa";
    common::crash_report::scrub_str(text, {{"aa", "b"}});
    EXPECT_EQ(text, "bba");
}

TEST(ScrubValue, FollowsArraysAndObjectsAndKeepsMemberNames) {
    // The member names contain the home directory and the user name as well, so the test would
    // notice if names were rewritten along with values. The number, boolean and null must pass
    // through unchanged.
    json value = {{"/home/demo/key", {"/home/demo/a", 1, true, nullptr, {{"demo", {"demo", 2.5}}}}}};
    common::crash_report::scrub_value(value, {{"/home/demo", "~"}, {"demo", "<user>"}});
    // The parentheses around the expected value keep the macro from splitting the braced list at
    // its commas.
    EXPECT_EQ(value, (json{{"/home/demo/key", {"~/a", 1, true, nullptr, {{"demo", {"<user>", 2.5}}}}}}));
}

// Gives each test the same two pairs, "/home/demo" to "~" and "demo" to "<user>", through the
// environment.
class ScrubEvent : public testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", "/home/demo");
        env_.set("USER", "demo");
    }
    // A member rather than a local of SetUp(), so that the guard lives until the test body has
    // ended.
    EnvGuard env_;
};

// A list of one frame whose four members all contain something the pairs match, though only
// filename and abs_path are to change. It is built anew on each call, so it also serves as the
// untouched expected value.
json frames_with_paths() {
    return {{"frames",
             {{{"filename", "/home/demo/a.cpp"},
               {"abs_path", "/home/demo/src/a.cpp"},
               {"function", "demo_fn"},
               {"package", "/home/demo/lib.so"}}}}};
}

TEST_F(ScrubEvent, ScrubsTheListedFieldsAndNothingElse) {
    // Nearly every member carries "demo" or the home directory, including those that must stay, so
    // a scrubber that simply walked the whole event would fail here.
    json event = {
        {"user", {{"id", "demo"}}},
        {"server_name", "demo-laptop"},
        {"request", {{"url", "x"}}},
        {"message", "open /home/demo/x"},
        {"logentry", {{"message", "as demo"}, {"params", {"/home/demo", {{"k", "demo"}}}}}},
        {"breadcrumbs",
         {{"values",
           {{{"message", "cd /home/demo"}, {"category", "demo"}, {"data", {{"path", "/home/demo/p"}}}}}}}},
        {"exception",
         {{"values",
           {{{"type", "demo_error"},
             {"module", "demo"},
             {"value", "failed for demo"},
             {"stacktrace", frames_with_paths()}}}}}},
        {"threads", {{"values", {{{"name", "demo-thread"}, {"stacktrace", frames_with_paths()}}}}}},
        {"extra", {{"demo_key", {{"nested", {"/home/demo/deep"}}}}}},
        {"tags", {{"who", "demo"}}},
        {"contexts", {{"os", {{"name", "demo"}}}}},
        {"stacktrace", frames_with_paths()},
        {"fingerprint", {"demo"}},
        {"logger", "demo"},
        {"release", "Quintaris@0.4.1"},
    };
    common::crash_report::scrub_event(event);

    for (const char *removed : {"user", "server_name", "request"})
        EXPECT_FALSE(event.contains(removed)) << removed;
    EXPECT_EQ(event["message"], "open ~/x");
    // The params are followed to any depth: a text in the list and a text in an object inside that
    // list both change.
    EXPECT_EQ(event["logentry"], (json{{"message", "as <user>"}, {"params", {"~", {{"k", "<user>"}}}}}));
    const json &crumb = event["breadcrumbs"]["values"][0];
    EXPECT_EQ(crumb["message"], "cd ~");
    EXPECT_EQ(crumb["data"]["path"], "~/p");
    EXPECT_EQ(crumb["category"], "demo");
    const json &exception = event["exception"]["values"][0];
    EXPECT_EQ(exception["value"], "failed for <user>");
    EXPECT_EQ(exception["type"], "demo_error");
    EXPECT_EQ(exception["module"], "demo");
    // Exceptions and threads hold their stack traces in the same form, so one set of checks serves
    // both; pointers avoid copying the JSON.
    for (const json *holder : std::vector<const json *>{&exception, &event["threads"]["values"][0]}) {
        const json &frame = (*holder)["stacktrace"]["frames"][0];
        EXPECT_EQ(frame["filename"], "~/a.cpp");
        EXPECT_EQ(frame["abs_path"], "~/src/a.cpp");
        EXPECT_EQ(frame["function"], "demo_fn");
        EXPECT_EQ(frame["package"], "/home/demo/lib.so");
    }
    EXPECT_EQ(event["threads"]["values"][0]["name"], "demo-thread");
    // Values under extra are rewritten at depth, but the name "demo_key" keeps its "demo".
    EXPECT_EQ(event["extra"], (json{{"demo_key", {{"nested", {"~/deep"}}}}}));
    EXPECT_EQ(event["tags"]["who"], "<user>");
    EXPECT_EQ(event["contexts"]["os"]["name"], "demo");
    // A stack trace directly on the event is not among the scrubbed places, unlike those inside
    // exceptions and threads.
    EXPECT_EQ(event["stacktrace"], frames_with_paths());
    EXPECT_EQ(event["fingerprint"], json({"demo"}));
    EXPECT_EQ(event["logger"], "demo");
}

// Here the lists stand directly under breadcrumbs and exception, without the object that holds
// them under "values".
TEST_F(ScrubEvent, BareListsAreScrubbedToo) {
    json event = {{"breadcrumbs", {{{"message", "demo"}}}}, {"exception", {{{"value", "demo"}}}}};
    common::crash_report::scrub_event(event);
    EXPECT_EQ(event["breadcrumbs"][0]["message"], "<user>");
    EXPECT_EQ(event["exception"][0]["value"], "<user>");
}

// "/" and "root" give no pairs at all, so this shows that removing the identity fields does not
// depend on having something to replace. The message keeps both texts.
TEST(ScrubEventWithoutPairs, StillRemovesIdentityFields) {
    EnvGuard env;
    env.set("HOME", "/");
    env.set("USER", "root");
    json event = {{"user", {{"ip_address", "1.2.3.4"}}},
                  {"server_name", "host"},
                  {"request", {}},
                  {"message", "/ root"}};
    common::crash_report::scrub_event(event);
    EXPECT_EQ(event, (json{{"message", "/ root"}}));

    // An event without any of the handled members comes back equal: none is created on the way.
    json bare = {{"level", "error"}};
    common::crash_report::scrub_event(bare);
    EXPECT_EQ(bare, (json{{"level", "error"}}));
}

}  // namespace
