// PKCE values, the authorize address, the identity provider's error codes, token answers and the
// texts the sign-in reads from its child.
#include "signin/aad_login.h"
#include "signin/auth_cache.h"
#include "signin/identity_provider.h"
#include "signin/mfa.h"
#include "signin/url_text.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

namespace {

using signin::aad_login::ChildOutcome;

// The loop variable is unsigned because std::isalnum has undefined behaviour for negative values,
// which a plain char above 127 can give.
bool base64url_alphabet(const std::string &text) {
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

// A published pair checks the whole chain of SHA-256 and base64url against a value this code did
// not compute itself.
TEST(Pkce, MatchesTheRfc7636Vector) {
    EXPECT_EQ(signin::auth_cache::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Both values encode 32 bytes, the verifier random ones and the challenge a SHA-256 digest, which
// gives 43 characters each. The set drops duplicates, so 64 entries at the end mean that no
// verifier was repeated.
TEST(Pkce, FreshPairsAreUnpaddedBase64urlOf32BytesAndBelongTogether) {
    std::set<std::string> verifiers;
    for (int i = 0; i < 64; ++i) {
        auto pair = signin::auth_cache::generate_pkce_pair();
        ASSERT_TRUE(pair.ok());
        const std::string &verifier = pair->code_verifier.str();
        EXPECT_EQ(verifier.size(), 43u);
        EXPECT_EQ(pair->code_challenge.size(), 43u);
        EXPECT_TRUE(base64url_alphabet(verifier)) << verifier;
        EXPECT_TRUE(base64url_alphabet(pair->code_challenge)) << pair->code_challenge;
        EXPECT_EQ(pair->code_challenge, signin::auth_cache::pkce_challenge(verifier));
        verifiers.insert(verifier);
    }
    EXPECT_EQ(verifiers.size(), 64u);
}

TEST(Base64url, UsesTheUrlAlphabetWithoutPadding) {
    // The bits of FB FF BF split into the six-bit values 62, 63, 62, 63, which are exactly the two
    // characters where the URL alphabet differs: ordinary base64 would give "+/+/".
    EXPECT_EQ(signin::auth_cache::base64url(std::string("\xfb\xff\xbf", 3)), "-_-_");
    // One byte gives two characters and two bytes give three, where ordinary base64 would fill up
    // to four with "=".
    EXPECT_EQ(signin::auth_cache::base64url("a"), "YQ");
    EXPECT_EQ(signin::auth_cache::base64url("ab"), "YWI");
    EXPECT_EQ(signin::auth_cache::base64url(""), "");
}

// The host setting is an environment variable and so shared by the whole process. Removing it
// after every test keeps one test's host out of the next, even when an assertion ended the test
// early.
class HostSetting : public ::testing::Test {
protected:
    void TearDown() override { unsetenv(signin::identity_provider::HOST_VARIABLE); }
};

TEST_F(HostSetting, UsesOnlyAWellFormedHostAndPort) {
    struct Case {
        std::optional<std::string> value;
        std::string host;
    };
    // A value that is not a plain host with an optional port is dropped as a whole and the default
    // host used; it is not cut down to its usable part. That covers a path, a user name, an empty
    // port, and 99999, which is above the highest port, 65535.
    const Case cases[] = {
        {std::nullopt, "login.microsoftonline.com"},
        {"127.0.0.1:8443", "127.0.0.1:8443"},
        {"login.microsoftonline.us", "login.microsoftonline.us"},
        {"", "login.microsoftonline.com"},
        {"evil.example/path?", "login.microsoftonline.com"},
        {"user@evil.example", "login.microsoftonline.com"},
        {"host:99999", "login.microsoftonline.com"},
        {"host:", "login.microsoftonline.com"},
    };
    for (const auto &c : cases) {
        if (c.value)
            setenv(signin::identity_provider::HOST_VARIABLE, c.value->c_str(), 1);
        else
            unsetenv(signin::identity_provider::HOST_VARIABLE);
        EXPECT_EQ(signin::identity_provider::host(), c.host) << c.value.value_or("(unset)");
    }
    // Both addresses are built from the current setting, port included, so the sign-in page and
    // the token request go to the same host.
    setenv(signin::identity_provider::HOST_VARIABLE, "127.0.0.1:8443", 1);
    EXPECT_EQ(signin::identity_provider::token_endpoint(), "https://127.0.0.1:8443/common/oauth2/v2.0/token");
    EXPECT_EQ(signin::identity_provider::native_client_redirect_uri(),
              "https://127.0.0.1:8443/common/oauth2/nativeclient");
}

TEST_F(HostSetting, AuthorizeAddressHasItsFieldsInOrderAndTheScopeEncodedOnce) {
    unsetenv(signin::identity_provider::HOST_VARIABLE);
    struct Case {
        std::string received;
        std::string decoded;
        std::string in_address;
    };
    // Each case gives the scope as received, after decoding, and as it stands in the address. A
    // space becomes "%20" and not "+", and "~" is left as it is. For "bad%FF%FEscope" the decoding
    // is given up, so its percent signs are ordinary characters and become "%25".
    const Case cases[] = {
        {"ms-device-service%3A%2F%2Ftermsrv.wvd.microsoft.com%2Fname%2Fhost-1%2Fuser_impersonation",
         "ms-device-service://termsrv.wvd.microsoft.com/name/host-1/user_impersonation",
         "ms-device-service%3A%2F%2Ftermsrv.wvd.microsoft.com%2Fname%2Fhost-1%2Fuser_impersonation"},
        {"openid profile", "openid profile", "openid%20profile"},
        {"caf\xc3\xa9~", "caf\xc3\xa9~", "caf%C3%A9~"},
        // Decoding would give bytes that are not UTF-8: the scope is used exactly as received.
        {"bad%FF%FEscope", "bad%FF%FEscope", "bad%25FF%25FEscope"},
    };
    for (const auto &c : cases) {
        const std::string scope = signin::aad_login::decode_scope(c.received);
        EXPECT_EQ(scope, c.decoded);
        // The whole address is compared as one text, so a change in the order or encoding of any
        // field fails here. The redirect address goes in without percent-encoding.
        EXPECT_EQ(
            signin::aad_login::authorize_url(scope, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"),
            "https://login.microsoftonline.com/common/oauth2/v2.0/authorize"
            "?client_id=c13fd555-8259-95a0-09db-266b649c5d3f&response_type=code"
            "&redirect_uri=https://login.microsoftonline.com/common/oauth2/nativeclient&scope=" +
                c.in_address +
                "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256");
    }
}

// Nine digits give no code at all rather than the first eight. Only the first marker is looked at,
// so a first one without digits hides a complete code later in the text.
TEST(AadstsCode, TakesOneToEightDigitsAfterTheFirstMarkerOnly) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"{\"error_description\":\"AADSTS50126: Error validating credentials\"}", "AADSTS50126"},
        {"AADSTS1", "AADSTS1"},
        {"xAADSTS12345678 tail", "AADSTS12345678"},
        {"AADSTS123456789", std::nullopt},
        {"AADSTS: no digits", std::nullopt},
        {"AADSTS: none here, AADSTS50126 later", std::nullopt},
        {"Could not connect to server", std::nullopt},
    };
    for (const auto &[text, code] : cases) EXPECT_EQ(signin::auth_cache::aadsts_code(text), code) << text;
}

TEST(TokenAnswer, NeedsATextAccessTokenAndNothingAfterTheObject) {
    // The refresh token may be missing or null, but any other type that is not text makes the
    // whole answer invalid, even with a good access token. White space around the object is
    // accepted; a second object or other text after it is not.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"access_token":"tok","refresh_token":"r","expires_in":3599,"token_type":"Bearer"})", "tok"},
        {R"({"access_token":"tok","refresh_token":null})", "tok"},
        {" \n{\"access_token\":\"tok\"}\r\n\t ", "tok"},
        {R"({"refresh_token":"r"})", std::nullopt},
        {R"({"access_token":42})", std::nullopt},
        {R"({"access_token":null})", std::nullopt},
        {R"({"access_token":"tok","refresh_token":7})", std::nullopt},
        {R"({"access_token":"tok"} trailing)", std::nullopt},
        {R"({"access_token":"tok"}{})", std::nullopt},
        {R"(["access_token","tok"])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[body, token] : cases) {
        auto parsed = signin::auth_cache::parse_token_response(body);
        EXPECT_EQ(parsed.ok(), token.has_value()) << body;
        if (parsed.ok() && token) {
            EXPECT_EQ(parsed->access_token.str(), *token) << body;
        }
    }
}

// Builds the status that waitpid reports for a normal exit, with the exit code in the second byte:
// exited(1) is 256. A death by signal has the signal number in the low bits instead, which
// W_EXITCODE(0, SIGKILL) gives below.
int exited(int status) { return status << 8; }

TEST(ChildOutcome, ReadsTheMarkerLinesTheWayTheChildWritesThem) {
    struct Case {
        const char *what;
        int wait_status;
        std::string out, err;
        ChildOutcome::Kind kind;
        std::string text;  // the code or the message
    };
    // The exit status decides which stream counts: standard output after exit 0, standard error
    // otherwise. The cancel word is accepted anywhere in standard error, but the code and error
    // markers only at the start of a line. Text after a marker keeps its trailing spaces, as "code
    // " shows, while standard error without a marker is trimmed at both ends.
    const Case cases[] = {
        {"the contract's success line", exited(0), "\nMFA_TOKEN=abc+1\n", "", ChildOutcome::Kind::Code,
         "abc+1"},
        {"first marked line wins, CR dropped", exited(0),
         "Gtk-Message: hello\nMFA_TOKEN=first\r\nMFA_TOKEN=second\n", "", ChildOutcome::Kind::Code, "first"},
        {"repeated markers are stripped", exited(0), "MFA_TOKEN=MFA_TOKEN=code \n", "",
         ChildOutcome::Kind::Code, "code "},
        {"a marker inside a line does not count", exited(0), "x MFA_TOKEN=nope\n", "",
         ChildOutcome::Kind::NoCode, ""},
        {"empty output", exited(0), "", "", ChildOutcome::Kind::NoCode, ""},
        {"a code on a failed exit is ignored", exited(1), "\nMFA_TOKEN=abc\n",
         "\nMFA_ERROR=Failed to get token\n", ChildOutcome::Kind::Failed, "Failed to get token"},
        {"cancelled", exited(1), "", "\nMFA_ERROR=USER_CANCELLED\n\n", ChildOutcome::Kind::Cancelled, ""},
        {"cancel marker anywhere", W_EXITCODE(0, SIGKILL), "", "noise USER_CANCELLED noise",
         ChildOutcome::Kind::Cancelled, ""},
        {"error line", exited(1), "", "(WebKit) warning\n\nMFA_ERROR=MFA_ERROR=Cannot open display: \n",
         ChildOutcome::Kind::Failed, "Cannot open display: "},
        {"no error line: all of stderr, trimmed", exited(127), "", "  sh: 1: quintaris: not found\n",
         ChildOutcome::Kind::Failed, "sh: 1: quintaris: not found"},
        {"killed without a word", W_EXITCODE(0, SIGKILL), "", "", ChildOutcome::Kind::Failed, ""},
    };
    for (const auto &c : cases) {
        const ChildOutcome outcome = signin::aad_login::parse_child_outcome(c.wait_status, c.out, c.err);
        EXPECT_EQ(outcome.kind, c.kind) << c.what;
        // Only a Code outcome fills the code; for the others the message is compared, and it must
        // be empty for NoCode and Cancelled.
        EXPECT_EQ(outcome.kind == ChildOutcome::Kind::Code ? outcome.code.str() : outcome.message, c.text)
            << c.what;
    }
}

TEST(TokenSlot, HoldsAnOwnedCopyAndRefusesEmbeddedNul) {
    char *slot = nullptr;
    signin::SecretText token(std::string("eyJ0eXAi.payload.sig"));
    ASSERT_TRUE(signin::aad_login::write_access_token(&slot, token));
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot, "eyJ0eXAi.payload.sig");
    // A successful write empties the source, so the copy in the slot is the one left for the
    // caller to free.
    EXPECT_TRUE(token.str().empty());
    std::free(slot);

    char *untouched = nullptr;
    // The length 7 is given explicitly because the constructor would otherwise stop at the NUL
    // after "abc". A C string in the slot would be cut off in the same way, so the write is
    // refused and the slot stays null.
    signin::SecretText with_nul(std::string("abc\0def", 7));
    EXPECT_FALSE(signin::aad_login::write_access_token(&untouched, with_nul));
    EXPECT_EQ(untouched, nullptr);
}

// Hex digits count in either case, and an escape that is cut short or not hex stays in the text
// unchanged. A "+" stays a "+" here, unlike in the form decoding of the redirect's code, where it
// becomes a space.
TEST(PercentDecode, DecodesEscapesAndKeepsBrokenOnes) {
    EXPECT_EQ(signin::url_text::percent_decode("a%3Ab%2fc"), "a:b/c");
    EXPECT_EQ(signin::url_text::percent_decode("100%"), "100%");
    EXPECT_EQ(signin::url_text::percent_decode("%zz%4"), "%zz%4");
    EXPECT_EQ(signin::url_text::percent_decode("a+b"), "a+b");
}

}  // namespace

namespace {

TEST_F(HostSetting, RedirectRuleMatchesOnlyTheNativeClientAddressOrThePackagedAppScheme) {
    setenv(signin::identity_provider::HOST_VARIABLE, "login.example.test", 1);
    // The address is matched from its start, scheme and host included. The authorize address
    // carries the native client address inside its query and must not match, or the sign-in would
    // end on its first page. The default host is refused as well while the setting names another
    // one.
    const std::pair<std::string, bool> cases[] = {
        {"https://login.example.test/common/oauth2/nativeclient?code=x", true},
        {"https://login.example.test/common/oauth2/nativeclient", true},
        {"ms-appx-web://microsoft.aad.brokerplugin/x?code=y", true},
        {"https://login.example.test/common/oauth2/v2.0/authorize?redirect_uri="
         "https://login.example.test/common/oauth2/nativeclient",
         false},
        {"https://other.test/common/oauth2/nativeclient?code=x", false},
        {"http://login.example.test/common/oauth2/nativeclient?code=x", false},
        {"https://login.microsoftonline.com/common/oauth2/nativeclient?code=x", false},
    };
    for (const auto &[target, ends] : cases)
        EXPECT_EQ(signin::mfa::is_token_redirect(target), ends) << target;
}

TEST(RedirectCode, IsTheFirstFormDecodedCodeOfTheQuery) {
    // Form decoding turns "+" into a space and "%2B" into a plus sign, so "abc%2B1" gives "abc+1".
    // An empty "code=" still counts as a code, with an empty text. The fragment is not searched,
    // and "xcode" shows that the whole name has to match.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://h/common/oauth2/nativeclient?code=abc%2B1&session_state=s", "abc+1"},
        {"https://h/common/oauth2/nativeclient?state=s&code=one&code=two", "one"},
        {"https://h/common/oauth2/nativeclient?code=a+b%20c#code=fragment", "a b c"},
        {"ms-appx-web://microsoft.aad.brokerplugin/x?code=appx", "appx"},
        {"https://h/common/oauth2/nativeclient?code=", ""},
        {"https://h/common/oauth2/nativeclient?error=access_denied&error_description=AADSTS65004",
         std::nullopt},
        {"https://h/common/oauth2/nativeclient#code=only-in-fragment", std::nullopt},
        {"https://h/common/oauth2/nativeclient?xcode=1", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto &[address, code] : cases) {
        auto result = signin::mfa::code_from_redirect(address);
        EXPECT_EQ(result.ok(), code.has_value()) << address;
        if (result.ok() && code) {
            EXPECT_EQ(*result, *code) << address;
        }
        if (!result.ok()) {
            // Every failure gives this one text, so details such as the provider's
            // error_description do not reach the message.
            EXPECT_EQ(result.error().message(), "Failed to get token") << address;
        }
    }
}

TEST(WebAddress, OnlyAbsoluteHttpAndHttpsUrlsWithAHost) {
    const std::pair<const char *, bool> cases[] = {
        {"https://login.example.test/common/oauth2/v2.0/authorize?x=1", true},
        {"http://127.0.0.1:8080/page", true},
        {"HTTPS://Login.Example.Test/", true},
        {"file:///etc/hostname", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<p>x</p>", false},
        {"about:blank", false},
        {"ftp://example.test/", false},
        {"http:no-host", false},
        {"https:///path", false},
        {"/common/oauth2/v2.0/authorize", false},
        {"", false},
    };
    for (const auto &[address, web] : cases) EXPECT_EQ(signin::mfa::is_web_address(address), web) << address;
}

// What WebKit does when its sandbox or D-Bus proxy cannot start: a g_error, which would abort.
TEST(SignInChildDeathTest, AFatalGlibMessageEndsTheChildWithItsErrorLine) {
    // In this style googletest runs the test binary again for the death test instead of only
    // forking, so threads left by earlier tests cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // By default g_error ends the process with a signal. The installed handler must turn that into
    // exit code 1 and a marker line on standard error, the form in which the parent reads a
    // failure and its message.
    EXPECT_EXIT(
        {
            signin::mfa::report_fatal_glib_messages();
            g_error("Failed to fully launch dbus-proxy: %s", "Child process exited with code 1");
        },
        ::testing::ExitedWithCode(1),
        "\nMFA_ERROR=Failed to fully launch dbus-proxy: Child process exited with code 1\n");
}

}  // namespace
