/*
 * Runs a small HTTPS service on loopback that stores what clients send, for a test to inspect. The
 * constructor makes a certificate and a TLS context before it starts the acceptor, whose callback
 * either holds the socket without a word or serves one request and closes it. Finished requests go
 * into a list under a mutex, and a condition variable wakes tests that wait for a count. The
 * destructor stops the acceptor before it frees what the callback uses.
 */
#include "peers/https_sink.h"
#include "peers/process.h"
#include "peers/tls_context.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace peers {
namespace {

constexpr const char *PUBLIC_KEY = "0123456789abcdef0123456789abcdef";
constexpr const char *PROJECT_ID = "42";

std::string lower(std::string text) {
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Takes the head without its closing blank line. A first line "POST /x HTTP/1.1" gives the method
// POST and the target /x; with fewer than two spaces the result is false. Header lines without a
// colon are skipped, and of repeated headers the last one stays.
bool parse_head(const std::string &head, SinkRequest &request) {
    size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const size_t space = first.find(' ');
    const size_t second = first.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos) return false;
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, second - space - 1);
    while (line_end != std::string::npos && line_end + 2 < head.size()) {
        const size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[lower(line.substr(0, colon))] = value;
    }
    return true;
}

}  // namespace

HttpsSink::HttpsSink(Mode mode) : mode_(mode) {
    cert_ = dir_.path() / "sink-cert.pem";
    key_ = dir_.path() / "sink-key.pem";
    // The subject alternative name is what clients check against the IP address, CA:TRUE lets the
    // same file serve as the trusted root, and -nodes leaves the key without a passphrase.
    const int made = run({"openssl",
                          "req",
                          "-x509",
                          "-newkey",
                          "ec",
                          "-pkeyopt",
                          "ec_paramgen_curve:P-256",
                          "-nodes",
                          "-keyout",
                          key_.string(),
                          "-out",
                          cert_.string(),
                          "-days",
                          "1",
                          "-subj",
                          "/CN=127.0.0.1",
                          "-addext",
                          "subjectAltName=IP:127.0.0.1",
                          "-addext",
                          "basicConstraints=critical,CA:TRUE"});
    if (made != 0) throw std::runtime_error("openssl could not make the sink's certificate");

    ssl_ctx_ = tls_server_context(cert_, key_, "the HTTPS sink");

    acceptor_ = std::make_unique<LoopbackAcceptor>(16, [this](int fd) { take(fd); });
}

HttpsSink::~HttpsSink() {
    acceptor_.reset();
    for (int fd : held_) close(fd);
    SSL_CTX_free(static_cast<SSL_CTX *>(ssl_ctx_));
}

std::string HttpsSink::dsn() const {
    return std::string("https://") + PUBLIC_KEY + "@127.0.0.1:" + std::to_string(port()) + "/" + PROJECT_ID;
}

std::vector<SinkRequest> HttpsSink::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool HttpsSink::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping too, so requests that came before the call count.
    // The result is false if the count is still short at the timeout.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpsSink::take(int fd) {
    // Not even the handshake is answered; the socket stays open until the destructor closes it.
    if (mode_ == Mode::Stall) return held_.push_back(fd);
    answer(fd);
    close(fd);
}

void HttpsSink::answer(int fd) {
    // Limits each single read and write to 5 s, so an idle client cannot hold up the callback for
    // good.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    SSL *ssl = SSL_new(static_cast<SSL_CTX *>(ssl_ctx_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        ++failed_handshakes_;
        SSL_free(ssl);
        // OpenSSL keeps its errors in a queue per thread; leftovers could be taken for the failure
        // of a later call.
        ERR_clear_error();
        return;
    }
    std::string data;
    char buffer[4096];
    size_t head_end = std::string::npos;
    SinkRequest request;
    size_t wanted = 0;
    // Collects data until the blank line is found, then until the body is complete. A head that
    // ends at offset 100 with a content length of 50 is done at 154 bytes.
    for (;;) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) break;
        data.append(buffer, size_t(got));
        if (head_end == std::string::npos) {
            head_end = data.find("\r\n\r\n");
            if (head_end == std::string::npos) continue;
            if (!parse_head(data.substr(0, head_end), request)) break;
            auto length = request.headers.find("content-length");
            // Without a content length the body is taken as empty.
            wanted = length == request.headers.end() ? 0 : std::stoul(length->second);
        }
        if (data.size() >= head_end + 4 + wanted) break;
    }
    // A client that stops in the middle of its body is still answered and recorded, with the part
    // that came; one that never finished its head leaves no record.
    if (head_end != std::string::npos) {
        request.body = data.substr(head_end + 4, wanted);
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\n{}";
        // The reply is written before the request is recorded, so a woken test knows that the
        // answer was already attempted.
        SSL_write(ssl, reply.data(), int(reply.size()));
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        arrived_.notify_all();
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}

// For "{}\n{}\n{\"a\":1}" the part after the second newline is parsed. Fewer than two newlines
// give a JSON null. Exceptions are off, so text that is not exactly one JSON value gives a
// discarded value, to be checked with is_discarded().
nlohmann::json envelope_event(const std::string &body) {
    const size_t first = body.find('\n');
    const size_t second = first == std::string::npos ? first : body.find('\n', first + 1);
    if (second == std::string::npos) return nullptr;
    return nlohmann::json::parse(body.substr(second + 1), nullptr, false);
}

}  // namespace peers
