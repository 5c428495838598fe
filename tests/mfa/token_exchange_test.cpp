// The token request against a real HTTPS server on loopback with a throw-away CA.
#include "signin/auth_cache.h"
#include "signin/identity_provider.h"
#include "token_server.h"

#include <gtest/gtest.h>

namespace {

using mfa_test::TokenServer;
using signin::auth_cache::exchange_auth_code;

// The body goes out under the JSON type whatever it holds, so the client has to judge an answer by
// its content.
peers::HttpResponse json(int status, std::string body) {
    return {status, "application/json", std::move(body)};
}

TEST(TokenExchange, PostsTheFormAndReturnsTheAccessToken) {
    TokenServer server(
        json(200, R"({"token_type":"Bearer","access_token":"at-123","refresh_token":"rt-9"})"));
    // No address is passed: the TokenServer constructor has already put its own into the host
    // variable. The code contains '+', '/', '=' and '&', which must be percent-encoded; a bare '&'
    // would split the field and a bare '+' would be read back as a space.
    auto token =
        exchange_auth_code(signin::identity_provider::CLIENT_ID,
                           "ms-device-service://termsrv/user_impersonation", "code+with/odd=chars&",
                           std::string_view(R"({"kid":"k1"})"), "verifier-43", {server.ca().certificate()});
    ASSERT_TRUE(token.ok()) << token.error().message();
    EXPECT_EQ(token->access_token.str(), "at-123");

    const auto requests = server.requests();
    // An authorization code can be redeemed only once, so a repeated request would be a mistake
    // even if the first one succeeded.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/x-www-form-urlencoded");
    // A vector of pairs rather than a map, so the order of the fields and any duplicate are
    // compared as well. The client id is written out to pin down the value of the constant.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"client_id", "c13fd555-8259-95a0-09db-266b649c5d3f"},
        {"grant_type", "authorization_code"},
        {"scope", "ms-device-service://termsrv/user_impersonation"},
        {"code", "code+with/odd=chars&"},
        {"redirect_uri", "https://" + server.authority() + "/common/oauth2/nativeclient"},
        {"req_cnf", R"({"kid":"k1"})"},
        {"code_verifier", "verifier-43"},
    };
    EXPECT_EQ(mfa_test::form_fields(requests[0].body), expected);
}

TEST(TokenExchange, WithoutProofOfPossessionSendsSixFields) {
    TokenServer server(json(200, R"({"access_token":"at"})"));
    ASSERT_TRUE(
        exchange_auth_code("client", "scope", "code", std::nullopt, "verifier", {server.ca().certificate()})
            .ok());
    const auto fields = mfa_test::form_fields(server.requests().at(0).body);
    // The seven fields of the test above less req_cnf, which must be absent and not merely empty.
    ASSERT_EQ(fields.size(), 6u);
    for (const auto &field : fields) EXPECT_NE(field.first, "req_cnf");
}

TEST(TokenExchange, AnswersThatAreNotATokenBecomeErrors) {
    struct Case {
        peers::HttpResponse answer;
        std::string message;
    };
    const std::string rejection =
        R"({"error":"invalid_grant","error_description":"AADSTS70008: The provided authorization code has expired."})";
    // Error statuses quote the body unchanged, so an empty one leaves just the prefix. The last
    // body is 2 << 20 bytes, which is 2 MiB of spaces and twice the limit. It is not a JSON object
    // either, so its message shows that the size is checked before the content.
    const Case cases[] = {
        {json(400, rejection), "Token exchange failed: " + rejection},
        {json(500, ""), "Token exchange failed: "},
        {json(200, R"({"refresh_token":"only"})"), "the token answer has no usable access_token"},
        {json(200, "<html>login</html>"), "the token answer is not a JSON object"},
        {json(200, std::string(2 << 20, ' ')), "the token answer is larger than 1 MiB"},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh server, which points the host variable at itself and clears it
        // again at the end of the turn.
        TokenServer server(c.answer);
        auto token = exchange_auth_code("client", "scope", "code", std::nullopt, "verifier",
                                        {server.ca().certificate()});
        ASSERT_FALSE(token.ok()) << c.message;
        EXPECT_EQ(token.error().message(), c.message);
    }
}

TEST(TokenExchange, TheServerCertificateAndNameAreVerified) {
    TokenServer server(json(200, R"({"access_token":"at"})"));
    const peers::ThrowAwayCa stranger(server.directory().path(), "stranger-ca");
    const auto wrong_name = server.ca().issue("wrong-name", "DNS:token.example.invalid");
    peers::LoopbackHttpServer misnamed(
        [](const peers::HttpRequest &) { return json(200, R"({"access_token":"at"})"); },
        wrong_name.certificate, wrong_name.key);

    // The system store does not know the throw-away CA.
    EXPECT_FALSE(exchange_auth_code("client", "scope", "code", std::nullopt, "verifier").ok());
    // A CA file is given this time, but the server's certificate was not issued by it.
    EXPECT_FALSE(
        exchange_auth_code("client", "scope", "code", std::nullopt, "verifier", {stranger.certificate()})
            .ok());
    // Has to follow the construction of server, which sets the same variable. From here on
    // requests go to the misnamed server.
    setenv(signin::identity_provider::HOST_VARIABLE, misnamed.authority().c_str(), 1);
    auto refused =
        exchange_auth_code("client", "scope", "code", std::nullopt, "verifier", {server.ca().certificate()});
    EXPECT_FALSE(refused.ok());
    // Refusal must come during the handshake: neither server may have received a form, since that
    // would already have given away the code and the verifier.
    EXPECT_TRUE(misnamed.requests().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST(TokenExchange, NothingListeningIsATransportError) {
    TokenServer server(json(200, R"({"access_token":"at"})"));
    // The server above serves only for its CA file and for clearing the variable at the end; the
    // request goes to a port where nothing listens.
    setenv(signin::identity_provider::HOST_VARIABLE,
           ("127.0.0.1:" + std::to_string(peers::free_port())).c_str(), 1);
    auto token =
        exchange_auth_code("client", "scope", "code", std::nullopt, "verifier", {server.ca().certificate()});
    ASSERT_FALSE(token.ok());
    // A failed connection must not look like an answer from the identity provider, so no AADSTS
    // code may be found in its message.
    EXPECT_EQ(signin::auth_cache::aadsts_code(token.error().message()), std::nullopt);
    EXPECT_FALSE(token.error().message().empty());
}

}  // namespace
