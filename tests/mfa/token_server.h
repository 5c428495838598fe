#pragma once

#include "peers/loopback_http_server.h"
#include "peers/process.h"
#include "peers/throw_away_ca.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A token endpoint on loopback over HTTPS with a throw-away CA, and the identity provider host
// setting pointed at it for the length of a test.
namespace mfa_test {

class TokenServer {
public:
    explicit TokenServer(peers::HttpResponse answer);
    ~TokenServer();

    const peers::TempDir &directory() const { return directory_; }
    const peers::ThrowAwayCa &ca() const { return ca_; }
    std::string authority() const { return server_->authority(); }
    std::vector<peers::HttpRequest> requests() const { return server_->requests(); }

private:
    peers::TempDir directory_;
    peers::ThrowAwayCa ca_;
    std::unique_ptr<peers::LoopbackHttpServer> server_;
};

// Splits a form body into its fields, in order, decoded.
std::vector<std::pair<std::string, std::string>> form_fields(const std::string &body);

// The decoded value of one query parameter of an address.
std::string query_value(const std::string &address, const std::string &name);

}  // namespace mfa_test
