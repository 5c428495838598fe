#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peers/loopback_acceptor.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace peers {

struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/html";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// An HTTP/1.1 server on 127.0.0.1 (a port the kernel picks), over TLS when given a certificate
// and key. Every connection gets its own thread, one request and "Connection: close".
class LoopbackHttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    explicit LoopbackHttpServer(Handler handler, const std::filesystem::path &certificate = {},
                                const std::filesystem::path &key = {});
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    unsigned short port() const { return acceptor_->port(); }
    // "127.0.0.1:<port>"
    std::string authority() const;
    // The requests answered so far, in order.
    std::vector<HttpRequest> requests() const;

private:
    void take(int fd);
    void serve(int fd);

    Handler handler_;
    SSL_CTX *tls_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::vector<int> open_connections_;
    std::vector<std::thread> connections_;
    std::unique_ptr<LoopbackAcceptor> acceptor_;
};

}  // namespace peers
