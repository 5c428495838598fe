/*
 * Answers HTTP requests from a test's handler, plain or over TLS. The acceptor's thread passes a
 * descriptor to take(), which starts a thread in serve(); that thread does the handshake, parses
 * the request, calls the handler, records the request and sends the answer. One mutex guards the
 * recorded requests, the open descriptors and the adding of threads. On destruction accepting ends
 * first, then open connections are shut down and their threads joined.
 */
#include "peers/loopback_http_server.h"
#include "peers/process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace peers {
namespace {

// 4 * 1048576 = 4194304 bytes, applied to the incoming head and to the declared body length
// separately.
constexpr size_t MAX_REQUEST_BYTES = 4 << 20;

// One accepted connection, plain or TLS.
class Connection {
public:
    // The handshake runs here, on the connection's own thread, so a slow client does not hold up
    // accepting. After a failed one ssl_ is null and receive() would read the raw socket, so
    // callers check failed() first.
    Connection(int fd, SSL_CTX *tls) : fd_(fd) {
        if (!tls) return;
        ssl_ = SSL_new(tls);
        SSL_set_fd(ssl_, fd_);
        if (SSL_accept(ssl_) != 1) {
            SSL_free(ssl_);
            ssl_ = nullptr;
            failed_ = true;
        }
    }
    // Leaves fd_ open: serve() closes it, after the TLS closing message has gone out.
    ~Connection() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    bool failed() const { return failed_; }
    long receive(char *buffer, size_t size) {
        if (ssl_) return SSL_read(ssl_, buffer, static_cast<int>(size));
        return ::recv(fd_, buffer, size, 0);
    }
    // Loops because a send may take part of the data; false means the connection broke midway.
    bool send_all(const std::string &data) {
        size_t sent = 0;
        while (sent < data.size()) {
            const long n = ssl_ ? SSL_write(ssl_, data.data() + sent, static_cast<int>(data.size() - sent))
                                : ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    SSL *ssl_ = nullptr;
    bool failed_ = false;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Cuts blanks at both ends: for " text/html " first is 1 and the last kept position is 9, so 9 - 1
// + 1 = 9 characters remain. Text of blanks alone gives an empty string.
std::string trim(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Reads until the blank line that ends the head, then as much body as Content-Length declares.
// False means the peer closed early, the request line lacks its two spaces, or a size limit was
// passed.
bool read_request(Connection &connection, HttpRequest &request) {
    std::string data;
    char buffer[8192];
    size_t header_end;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
        const long n = connection.receive(buffer, sizeof buffer);
        if (n <= 0 || data.size() > MAX_REQUEST_BYTES) return false;
        data.append(buffer, static_cast<size_t>(n));
    }
    const std::string head = data.substr(0, header_end);
    size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const size_t first_space = request_line.find(' ');
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // position 4. With no space at all, npos + 1 wraps to 0 and the check below rejects the line.
    const size_t second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return false;
    request.method = request_line.substr(0, first_space);
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    // line_end stands at the line break before the next header. The last header has none after it,
    // so npos both takes the rest of the head and ends the loop.
    while (line_end != std::string::npos && line_end < head.size()) {
        const size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line =
            head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
    }
    size_t length = 0;
    if (auto found = request.headers.find("content-length"); found != request.headers.end())
        length = std::stoul(found->second);
    if (length > MAX_REQUEST_BYTES) return false;
    // Reading the head may already have brought in the start of the body; the 4 skips the blank
    // line's "\r\n\r\n".
    request.body = data.substr(header_end + 4);
    while (request.body.size() < length) {
        const long n = connection.receive(buffer, sizeof buffer);
        if (n <= 0) return false;
        request.body.append(buffer, static_cast<size_t>(n));
    }
    // Drops bytes beyond the declared length; without a Content-Length the body becomes empty.
    request.body.resize(length);
    return true;
}

std::string reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        default:
            return "Status";
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, const std::filesystem::path &certificate,
                                       const std::filesystem::path &key)
    : handler_(std::move(handler)) {
    // A client that drops the connection must not end the test process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (!certificate.empty()) {
        tls_ = SSL_CTX_new(TLS_server_method());
        if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls_, key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("the test server's certificate or key could not be loaded");
    }
    // Started last, because its thread may call take() at once, which needs the handler, the TLS
    // context and the mutex in place.
    acceptor_ = std::make_unique<LoopbackAcceptor>(64, [this](int fd) { take(fd); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // After this no take() can run, so connections_ no longer grows and can be walked without the
    // lock.
    acceptor_.reset();
    {
        std::lock_guard lock(mutex_);
        // Wakes threads blocked in a read, which then end; without it the joins could wait for an
        // idle client forever.
        for (int fd : open_connections_) shutdown(fd, SHUT_RDWR);
    }
    // Joined without the mutex, since serve() takes it on its way out.
    for (auto &thread : connections_) thread.join();
    if (tls_) SSL_CTX_free(tls_);
}

std::string LoopbackHttpServer::authority() const { return "127.0.0.1:" + std::to_string(port()); }

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::take(int fd) {
    // Held until the thread is stored, so the descriptor is listed before serve() can remove it.
    std::lock_guard lock(mutex_);
    open_connections_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
}

void LoopbackHttpServer::serve(int fd) {
    {
        Connection connection(fd, tls_);
        HttpRequest request;
        if (!connection.failed() && read_request(connection, request)) {
            // Called without the lock and on the connection's thread, so handlers may run at the
            // same time and must guard what they share.
            const HttpResponse response = handler_(request);
            {
                std::lock_guard lock(mutex_);
                // Recorded before the answer is sent, so a client that has its answer finds its
                // request in requests().
                requests_.push_back(request);
            }
            std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                               "\r\nContent-Type: " + response.content_type +
                               "\r\nContent-Length: " + std::to_string(response.body.size()) +
                               "\r\nConnection: close\r\n";
            for (const auto &[name, value] : response.headers) head += name + ": " + value + "\r\n";
            connection.send_all(head + "\r\n" + response.body);
        }
    }
    // The descriptor leaves the list and is closed under one lock; otherwise the destructor could
    // shut down a number the system had already given to another file.
    std::lock_guard lock(mutex_);
    open_connections_.erase(std::remove(open_connections_.begin(), open_connections_.end(), fd),
                            open_connections_.end());
    close(fd);
}

}  // namespace peers
