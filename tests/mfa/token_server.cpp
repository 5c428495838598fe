#include "token_server.h"

#include "signin/identity_provider.h"
#include "signin/url_text.h"

#include <cstdlib>

namespace mfa_test {

TokenServer::TokenServer(peers::HttpResponse answer) : ca_(directory_.path()) {
    const auto leaf = ca_.issue("token-endpoint", "IP:127.0.0.1");
    server_ = std::make_unique<peers::LoopbackHttpServer>(
        [answer](const peers::HttpRequest &request) {
            // A request with the wrong method or path gets a 404, so it cannot pass by receiving
            // the prepared answer.
            if (request.method != "POST" || request.target != "/common/oauth2/v2.0/token")
                return peers::HttpResponse{404, "text/plain", "not here"};
            return answer;
        },
        leaf.certificate, leaf.key);
    setenv(signin::identity_provider::HOST_VARIABLE, server_->authority().c_str(), 1);
}

TokenServer::~TokenServer() { unsetenv(signin::identity_provider::HOST_VARIABLE); }

namespace {

std::string form_decode(std::string text) {
    // Plus signs are replaced before percent-decoding, so "a%2Bb+c" becomes "a+b c"; the other
    // order would lose the encoded plus.
    for (char &c : text)
        if (c == '+') c = ' ';
    return signin::url_text::percent_decode(text);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_fields(const std::string &body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t equals = pair.find('=');
        // A field without '=' keeps its whole text as the name and gets an empty value.
        fields.emplace_back(form_decode(pair.substr(0, equals)),
                            equals == std::string::npos ? "" : form_decode(pair.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

std::string query_value(const std::string &address, const std::string &name) {
    const size_t query = address.find('?');
    if (query == std::string::npos) return "";
    for (const auto &[key, value] : form_fields(address.substr(query + 1)))
        if (key == name) return value;
    return "";
}

}  // namespace mfa_test
