/*
 * Checks which endpoint strings parse_dsn() accepts, the envelope address it builds from them, and
 * that its error text does not give the key away.
 */
#include "common/crash_report/dsn.h"

#include <gtest/gtest.h>

namespace {

// Has 32 hex digits in both cases of letters, so the tests also show that the key is accepted and
// kept as written.
constexpr const char *KEY = "0123456789abcdef0123456789ABCDEF";

TEST(Dsn, ValidFormsGiveTheirEnvelopeAddress) {
    // The last path segment is the project and anything before it stays in front of "api":
    // "/relay/7/" gives "/relay/api/7/envelope/", with the trailing slash ignored.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("https://") + KEY + "@o1.ingest.example.com/4501",
         "https://o1.ingest.example.com/api/4501/envelope/"},
        {std::string("https://") + KEY + "@127.0.0.1:8443/42", "https://127.0.0.1:8443/api/42/envelope/"},
        {std::string("https://") + KEY + "@host.example/relay/7/",
         "https://host.example/relay/api/7/envelope/"},
        {std::string("https://") + KEY + "@[::1]:9000/3", "https://[::1]:9000/api/3/envelope/"},
    };
    for (const auto &[text, url] : cases) {
        auto dsn = common::crash_report::parse_dsn(text);
        ASSERT_TRUE(dsn) << text << ": " << dsn.error().message();
        EXPECT_EQ(dsn->envelope_url(), url);
        EXPECT_EQ(dsn->public_key, KEY);
    }
}

TEST(Dsn, RefusesAnythingButAKeyedHttpsAddress) {
    // Among them are a key of 16 digits, one of 32 characters ending in "g", and ports that are 0,
    // too large or empty.
    const std::vector<std::string> cases = {
        "",
        std::string("http://") + KEY + "@host/1",
        std::string("HTTPS://") + KEY + "@host/1",
        "https://host/1",
        std::string("https://") + KEY + ":secret@host/1",
        "https://0123456789abcdef@host/1",
        "https://0123456789abcdef0123456789abcdeg@host/1",
        std::string("https://") + KEY + "@/1",
        std::string("https://") + KEY + "@host",
        std::string("https://") + KEY + "@host/",
        std::string("https://") + KEY + "@host/abc",
        std::string("https://") + KEY + "@host:0/1",
        std::string("https://") + KEY + "@host:99999/1",
        std::string("https://") + KEY + "@host:/1",
        std::string("https://") + KEY + "@ho st/1",
        std::string("https://") + KEY + "@host/x?y/1",
    };
    for (const auto &text : cases) {
        auto dsn = common::crash_report::parse_dsn(text);
        EXPECT_FALSE(dsn) << text;
        // The check for failure is repeated because EXPECT_FALSE does not end the test, and a
        // parsed result has no error to read.
        if (!dsn) EXPECT_EQ(dsn.error().message().find(KEY), std::string::npos) << "error repeats the key";
    }
}

}  // namespace
