#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

    unsigned short port() const { return port_; }
    // "127.0.0.1:<port>"
    std::string authority() const;
    // The requests answered so far, in order.
    std::vector<HttpRequest> requests() const;

private:
    void accept_loop();
    void serve(int fd);

    Handler handler_;
    SSL_CTX *tls_ = nullptr;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<HttpRequest> requests_;
    std::vector<int> open_connections_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace peers
