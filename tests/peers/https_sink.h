#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/loopback_acceptor.h"
#include "peers/process.h"

namespace peers {

// One request as the sink received it; header names in lower case.
struct SinkRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;
    std::string body;
};

// An HTTPS service on 127.0.0.1 with a throw-away self-signed certificate for 127.0.0.1 that
// records every request. Answer mode replies 200 with "{}"; Stall mode accepts connections and
// never says a word, like a service that hangs.
class HttpsSink {
public:
    enum class Mode { Answer, Stall };
    explicit HttpsSink(Mode mode = Mode::Answer);
    ~HttpsSink();
    HttpsSink(const HttpsSink &) = delete;
    HttpsSink &operator=(const HttpsSink &) = delete;

    unsigned short port() const { return acceptor_->port(); }
    // The certificate to trust (it is its own CA).
    const std::filesystem::path &ca_file() const { return cert_; }
    // A DSN that points at this sink.
    std::string dsn() const;

    std::vector<SinkRequest> requests() const;
    // Waits until at least `count` requests have arrived.
    bool wait_for_requests(size_t count, std::chrono::milliseconds timeout) const;
    // Connections whose TLS handshake failed (an untrusting client hangs up).
    int failed_handshakes() const { return failed_handshakes_; }

private:
    void take(int fd);
    void answer(int fd);

    Mode mode_;
    TempDir dir_;
    std::filesystem::path cert_, key_;
    void *ssl_ctx_ = nullptr;
    std::vector<int> held_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<SinkRequest> requests_;
    std::atomic<int> failed_handshakes_{0};
    std::unique_ptr<LoopbackAcceptor> acceptor_;
};

// The event of an envelope body: the payload after the two header lines.
nlohmann::json envelope_event(const std::string &body);

}  // namespace peers
