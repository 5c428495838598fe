// One whole sign-in as the RDP engine's access-token callback runs it: a real child process
// (small shell programs standing in for the sign-in window), its outcome, and the token request
// against a loopback HTTPS token endpoint.
#include "log_capture.h"
#include "signin/aad_login.h"
#include "signin/auth_cache.h"
#include "token_server.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using signin::aad_login::TokenStatus;
using namespace std::chrono_literals;

// The scope as the callback receives it, percent-encoded. The token request must carry the decoded
// form below, while the authorize address carries it encoded once.
constexpr const char *FREERDP_SCOPE =
    "ms-device-service%3A%2F%2Ftermsrv.wvd.microsoft.com%2Fname%2Fhost-7%2Fuser_impersonation";
constexpr const char *DECODED_SCOPE =
    "ms-device-service://termsrv.wvd.microsoft.com/name/host-7/user_impersonation";

peers::HttpResponse json(int status, std::string body) {
    return {status, "application/json", std::move(body)};
}

// A file that cannot be opened gives an empty text, so a child that wrote nothing shows up as a
// failed comparison in the caller.
std::string read_file(const std::filesystem::path &path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Gone, or a zombie that only waits for its parent.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The program name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so the search runs from the end. In "42 (sh) Z 1" the parenthesis is at index 6
    // and the state letter two further on, at index 8.
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// Keeps only the sign-in's own messages, in order, so that tests can compare the whole list
// exactly without other log lines getting in the way.
std::vector<std::string> sign_in_lines(const mfa_test::LogCapture &log) {
    std::vector<std::string> lines;
    for (const auto &line : log.lines())
        if (line.starts_with("AAD MFA")) lines.push_back(line);
    return lines;
}

// Gives each test its own temporary directory, where the scripts live and where they leave files
// for the test to read after the sign-in.
class SignInFlow : public ::testing::Test {
protected:
    // A child program made of a shell script; `body` may use $DIR for the test's directory.
    std::filesystem::path child(const std::string &body) {
        // The counter gives every script its own name, so a test that makes several children does
        // not overwrite an earlier one.
        const auto path = directory_.path() / ("child-" + std::to_string(++children_) + ".sh");
        // The script exits with 99 unless it gets exactly "--mfa-auth" and one more argument, so a
        // wrong command line fails the sign-in. The stream is a temporary and closes at the end of
        // this statement; Linux refuses to execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\nDIR='" << directory_.path().string() << "'\n"
                            << "[ \"$1\" = --mfa-auth ] && [ $# -eq 2 ] || exit 99\n"
                            << body << "\n";
        // A newly written file has no execute permission, and without it the script could not be
        // started.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    signin::aad_login::SignInOptions options(const std::filesystem::path &executable,
                                             const mfa_test::TokenServer &server,
                                             std::chrono::seconds timeout = 30s) {
        // Passing the server's own CA certificate lets the token request accept the loopback
        // server's TLS certificate.
        return {executable, timeout, {server.ca().certificate()}};
    }

    const std::filesystem::path &dir() const { return directory_.path(); }

private:
    peers::TempDir directory_;
    int children_ = 0;
};

// The child saves the address and environment it was given, and the server keeps the request it
// received. Comparing the two ends shows that one PKCE pair was used for both halves of the
// sign-in.
TEST_F(SignInFlow, RedeemsTheChildsCodeWithTheSamePkcePairAndHandsOverTheToken) {
    mfa_test::TokenServer server(
        json(200, R"({"access_token":"tok-SECRET","refresh_token":"refresh-SECRET"})"));
    const mfa_test::LogCapture log;
    // The output holds an unrelated line first and ends the code with a carriage return, so the
    // code must be found by its marker and stripped of the line ending.
    const auto executable = child(
        "printf '%s' \"$2\" > \"$DIR/authorize-url\"\n"
        "env > \"$DIR/env\"\n"
        "printf 'Gtk-Message: starting\\n\\nMFA_TOKEN=c0de-SECRET\\r\\n'");

    char *token = nullptr;
    ASSERT_EQ(signin::aad_login::request_access_token(FREERDP_SCOPE, R"({"kid":"pop"})", &token,
                                                      options(executable, server)),
              TokenStatus::Written);
    ASSERT_NE(token, nullptr);
    EXPECT_STREQ(token, "tok-SECRET");
    // The token is handed over as a malloc allocation that the caller owns, so it has to be
    // released with free.
    std::free(token);

    const std::string address = read_file(dir() / "authorize-url");
    EXPECT_TRUE(
        address.starts_with("https://" + server.authority() + "/common/oauth2/v2.0/authorize?client_id="))
        << address;
    // The scope arrives encoded, is decoded, and is encoded again for the address. Encoding the
    // received text directly would turn "%3A" into "%253A".
    EXPECT_NE(address.find("&scope=ms-device-service%3A%2F%2Ftermsrv.wvd.microsoft.com%2Fname%2Fhost-7%2F"
                           "user_impersonation&"),
              std::string::npos)
        << address;

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto fields = mfa_test::form_fields(requests[0].body);
    // The fields are checked by position, so their order matters here. There are seven because a
    // req_cnf value was given; without one there are six.
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"scope", DECODED_SCOPE}));
    EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"code", "c0de-SECRET"}));
    EXPECT_EQ(fields[5], (std::pair<std::string, std::string>{"req_cnf", R"({"kid":"pop"})"}));
    EXPECT_EQ(fields[6].first, "code_verifier");
    // 32 bytes are 256 bits, and at six bits a character that takes 43 characters without padding.
    EXPECT_EQ(fields[6].second.size(), 43u);
    // The address carries only the challenge and the token request only the verifier, so deriving
    // one from the other ties them together.
    EXPECT_EQ(mfa_test::query_value(address, "code_challenge"),
              signin::auth_cache::pkce_challenge(fields[6].second));

    const std::string environment = read_file(dir() / "env");
    EXPECT_NE(environment.find("WEBKIT_DISABLE_COMPOSITING_MODE=1\n"), std::string::npos);
    EXPECT_NE(environment.find("WEBKIT_DISABLE_DMABUF_RENDERER=1\n"), std::string::npos);

    // The verifier is included because anyone holding it together with the code could redeem that
    // code.
    for (const char *secret : {"c0de-SECRET", "tok-SECRET", "refresh-SECRET", fields[6].second.c_str()})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

TEST_F(SignInFlow, ChildFailuresAreLoggedAndNeverReachTheTokenEndpoint) {
    struct Case {
        const char *what;
        std::string body;
        TokenStatus status;
        std::vector<std::string> lines;
    };
    const std::string hint =
        "AAD MFA: the Microsoft sign-in window needs the host's WebKitGTK 4.1 (openSUSE: "
        "libwebkit2gtk-4_1-0, Fedora: "
        "webkit2gtk4.1, Debian/Ubuntu: libwebkit2gtk-4.1-0, Arch: webkit2gtk-4.1). Install it and retry.";
    // Standard output counts only when the child exits with 0, so a code printed before "exit 1"
    // is ignored. A cancel gives its own status and logs nothing, while a silent death still logs
    // the prefix with an empty message. The hint follows only the error that names a WebKit helper
    // program.
    const Case cases[] = {
        {"exit 0 without a code",
         "echo 'some other text'",
         TokenStatus::Failed,
         {"AAD MFA: login window exited without returning an authorization code"}},
        {"the user closed the window",
         "printf '\\nMFA_ERROR=USER_CANCELLED\\n' >&2; exit 1",
         TokenStatus::Cancelled,
         {}},
        {"the window's error",
         "printf '\\nMFA_ERROR=Failed to get token\\n' >&2; exit 1",
         TokenStatus::Failed,
         {"AAD MFA login failed: Failed to get token"}},
        {"no marker: stderr trimmed",
         "printf '  exec: quintaris: not found \\n\\n' >&2; exit 127",
         TokenStatus::Failed,
         {"AAD MFA login failed: exec: quintaris: not found"}},
        {"killed without a word", "kill -9 $$", TokenStatus::Failed, {"AAD MFA login failed: "}},
        {"a WebKit helper failed",
         "printf '\\nMFA_ERROR=Unable to spawn a new child process: Failed to execute child process "
         "\"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitNetworkProcess\"\\n' >&2; exit 1",
         TokenStatus::Failed,
         {"AAD MFA login failed: Unable to spawn a new child process: Failed to execute child process "
          "\"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitNetworkProcess\"",
          hint}},
        {"a code on a failed exit",
         "printf '\\nMFA_TOKEN=abc\\n'; exit 1",
         TokenStatus::Failed,
         {"AAD MFA login failed: "}},
    };
    // One server is shared by all cases, so the single check after the loop covers each of them.
    mfa_test::TokenServer server(json(200, R"({"access_token":"at"})"));
    for (const auto &c : cases) {
        // A new capture for each case keeps the lines of earlier cases out of the exact
        // comparison.
        const mfa_test::LogCapture log;
        char *token = nullptr;
        EXPECT_EQ(signin::aad_login::request_access_token("openid", nullptr, &token,
                                                          options(child(c.body), server)),
                  c.status)
            << c.what;
        EXPECT_EQ(token, nullptr) << c.what;
        EXPECT_EQ(sign_in_lines(log), c.lines) << c.what;
    }
    EXPECT_TRUE(server.requests().empty());
}

// When the answer holds an AADSTS code, only that code reaches the log. An answer without one, be
// it a 200 lacking an access token or a 503, ends in the same general line.
TEST_F(SignInFlow, TokenEndpointFailuresAreLoggedByTheirCodeOnly) {
    const std::string rejection =
        R"({"error":"invalid_grant","error_description":"AADSTS70008: The provided authorization code has expired."})";
    const std::pair<peers::HttpResponse, std::string> cases[] = {
        {json(400, rejection), "AAD MFA: token exchange rejected by Microsoft (AADSTS70008)"},
        {json(200, R"({"token_type":"Bearer"})"),
         "AAD MFA: token exchange failed (network/TLS error, no AADSTS code)"},
        {json(503, "busy"), "AAD MFA: token exchange failed (network/TLS error, no AADSTS code)"},
    };
    for (const auto &[answer, line] : cases) {
        // The answer is fixed when the server is made, so each case needs a server of its own.
        mfa_test::TokenServer server(answer);
        const mfa_test::LogCapture log;
        char *token = nullptr;
        EXPECT_EQ(signin::aad_login::request_access_token(
                      "openid", nullptr, &token, options(child("printf '\\nMFA_TOKEN=abc\\n'"), server)),
                  TokenStatus::Failed);
        EXPECT_EQ(token, nullptr);
        EXPECT_EQ(sign_in_lines(log), std::vector<std::string>{line});
        EXPECT_FALSE(log.contains("expired")) << "the answer itself is not logged";
    }
}

// The TLS handshake has to fail before the request is sent, which is why the server sees no
// request and the authorization code does not leave the program.
TEST_F(SignInFlow, AnUntrustedTokenEndpointIsRefused) {
    mfa_test::TokenServer server(json(200, R"({"access_token":"at"})"));
    const mfa_test::LogCapture log;
    char *token = nullptr;
    // No test CA: the system store decides, and it does not know the throw-away CA.
    EXPECT_EQ(signin::aad_login::request_access_token("openid", nullptr, &token,
                                                      {child("printf '\\nMFA_TOKEN=abc\\n'"), 30s, {}}),
              TokenStatus::Failed);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(sign_in_lines(log),
              std::vector<std::string>{"AAD MFA: token exchange failed (network/TLS error, no AADSTS code)"});
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SignInFlow, AChattyChildIsReadWhileItRuns) {
    mfa_test::TokenServer server(json(200, R"({"access_token":"at-chatty"})"));
    // Each stream gets 3,000,000 bytes, far more than a Linux pipe holds by default. A parent that
    // waited for the exit first, or read standard output to its end before standard error, would
    // leave the child blocked on a full pipe until the deadline. The newline before the marker
    // puts it on a line of its own after the filler.
    const auto executable = child(
        "head -c 3000000 /dev/zero | tr '\\0' 'e' >&2\n"
        "head -c 3000000 /dev/zero | tr '\\0' 'o'\n"
        "printf '\\nMFA_TOKEN=chatty\\n'");
    char *token = nullptr;
    ASSERT_EQ(
        signin::aad_login::request_access_token("openid", nullptr, &token, options(executable, server, 20s)),
        TokenStatus::Written);
    EXPECT_STREQ(token, "at-chatty");
    std::free(token);
    EXPECT_EQ(mfa_test::form_fields(server.requests().at(0).body).at(3).second, "chatty");
}

TEST_F(SignInFlow, AChildThatNeverEndsIsKilledWithItsHelpersAtTheDeadline) {
    mfa_test::TokenServer server(json(200, R"({"access_token":"at"})"));
    const mfa_test::LogCapture log;
    // The shell starts a background process, records both process numbers and then waits, so at
    // the deadline there are two processes to end. Killing only the shell would leave the sleep
    // running for up to 300 seconds.
    const auto executable = child(
        "sleep 300 &\n"
        "echo $! > \"$DIR/helper.pid\"\n"
        "echo $$ > \"$DIR/child.pid\"\n"
        "wait");
    char *token = nullptr;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        signin::aad_login::request_access_token("openid", nullptr, &token, options(executable, server, 1s)),
        TokenStatus::Failed);
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the deadline was waited for, and the upper one that neither the
    // kill nor the clean-up waits for the helper to finish.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 2s);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(sign_in_lines(log), std::vector<std::string>{"AAD MFA login timed out after 1s — aborting"});
    // std::stoi throws on an empty text, so the test also fails if the child had not written its
    // files before the deadline.
    const pid_t child_pid = std::stoi(read_file(dir() / "child.pid"));
    const pid_t helper_pid = std::stoi(read_file(dir() / "helper.pid"));
    EXPECT_TRUE(process_gone(child_pid));
    // The helper is not a direct child of this process, so its end may show a little later. The
    // loop allows up to 50 waits of 20 ms, one second in all.
    for (int i = 0; i < 50 && !process_gone(helper_pid); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(process_gone(helper_pid));
    EXPECT_TRUE(server.requests().empty());
}

// A null scope, a null token slot and a scope that is not UTF-8 are each refused before a child is
// started, and without any sign-in message.
TEST_F(SignInFlow, MissingInputsStartNoChild) {
    mfa_test::TokenServer server(json(200, R"({"access_token":"at"})"));
    const mfa_test::LogCapture log;
    // The script would leave a file behind as soon as it ran, so the missing file proves that none
    // of the three calls started it.
    const auto executable = child("touch \"$DIR/started\"; printf '\\nMFA_TOKEN=abc\\n'");
    char *token = nullptr;
    EXPECT_EQ(signin::aad_login::request_access_token(nullptr, nullptr, &token, options(executable, server)),
              TokenStatus::Failed);
    EXPECT_EQ(
        signin::aad_login::request_access_token("openid", nullptr, nullptr, options(executable, server)),
        TokenStatus::Failed);
    EXPECT_EQ(
        signin::aad_login::request_access_token("open\xff", nullptr, &token, options(executable, server)),
        TokenStatus::Failed);
    EXPECT_EQ(token, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir() / "started"));
    EXPECT_TRUE(sign_in_lines(log).empty());
}

// The byte 0xC3 opens a two-byte UTF-8 sequence, but "(" cannot continue it. The sign-in still
// succeeds and its request has six fields, with req_cnf missing.
TEST_F(SignInFlow, AProofOfPossessionValueThatIsNotUtf8IsLeftOut) {
    mfa_test::TokenServer server(json(200, R"({"access_token":"at"})"));
    char *token = nullptr;
    ASSERT_EQ(signin::aad_login::request_access_token("openid", "bad\xc3(", &token,
                                                      options(child("printf '\\nMFA_TOKEN=abc\\n'"), server)),
              TokenStatus::Written);
    std::free(token);
    const auto fields = mfa_test::form_fields(server.requests().at(0).body);
    ASSERT_EQ(fields.size(), 6u);
    for (const auto &field : fields) EXPECT_NE(field.first, "req_cnf");
}

// The system's own error text must reach the log, so a failed start can be told from a child that
// started and then failed.
TEST_F(SignInFlow, AChildThatCannotStartIsLogged) {
    mfa_test::TokenServer server(json(200, R"({"access_token":"at"})"));
    const mfa_test::LogCapture log;
    char *token = nullptr;
    EXPECT_EQ(signin::aad_login::request_access_token("openid", nullptr, &token,
                                                      options(dir() / "no-such-program", server)),
              TokenStatus::Failed);
    EXPECT_EQ(
        sign_in_lines(log),
        std::vector<std::string>{"AAD MFA: failed to spawn login subprocess: No such file or directory"});
}

}  // namespace

namespace {

// No executable is named here, so the default applies. That has to be tested in a separate
// program, since the default would otherwise start this test binary. The helper runs as the
// parent, starts itself again as the child, and both inherit the code set in the environment.
TEST(SignInFlowDefaults, TheChildIsTheRunningProgramItself) {
    mfa_test::TokenServer server(json(200, R"({"access_token":"at-self"})"));
    std::string output;
    setenv("MFA_TEST_CHILD_CODE", "self-code", 1);
    const int status = peers::run(
        {MFA_TEST_CHILD, "--parent-sign-in", "openid", server.ca().certificate().string()}, &output);
    unsetenv("MFA_TEST_CHILD_CODE");
    EXPECT_EQ(status, 0) << output;
    // This shows the token came all the way back to the parent, and the form field below shows the
    // child's code went out to the server.
    EXPECT_NE(output.find("TOKEN=at-self\n"), std::string::npos) << output;
    EXPECT_EQ(mfa_test::form_fields(server.requests().at(0).body).at(3).second, "self-code");
}

}  // namespace
