/*
 * Accepts connections on loopback and plays one chosen fault on each of them. The acceptor passes
 * every descriptor to a callback that keeps it and, unless the fault is plain silence, reads the
 * client's first request, counts it and misbehaves. The callback uses the TLS context and the
 * lists of sockets and sessions, so the acceptor starts last and goes first on destruction.
 */
#include "peers/faulty_rdp_server.h"

#include "peers/throw_away_ca.h"
#include "peers/tls_context.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>


namespace peers {
namespace {

constexpr unsigned char PROTOCOL_SSL = 0x01;
constexpr unsigned char PROTOCOL_HYBRID = 0x02;

// TPKT + X.224 Connection Confirm + RDP Negotiation Response selecting `protocol`.
std::string confirm(unsigned char protocol) {
    // The explicit length keeps the zero bytes, at which a plain C string would end. 15 + 1 + 3
    // bytes make 19, the 0x13 announced in the TPKT header.
    return std::string(
               "\x03\x00\x00\x13"
               "\x0e\xd0\x00\x00\x12\x34\x00"
               "\x02\x00\x08\x00",
               15) +
           std::string(1, char(protocol)) + std::string(3, '\0');
}

void send_all(int fd, const std::string &bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a client that hung up into an error return, where SIGPIPE
        // would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

// Reads the client's X.224 Connection Request (one TPKT) within 5 s; the protocols it asks for
// (the last byte of its negotiation request), 0 when it holds none, -1 when none arrived.
int read_request(int fd) {
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    unsigned char head[4];
    if (::recv(fd, head, sizeof head, MSG_WAITALL) != sizeof head) return -1;
    // Big-endian, and counting the header itself: bytes 00 2b mean 43, which leaves a body of 39.
    // A length of 4 or less leaves no body and ends in 0.
    const size_t length = size_t(head[2] << 8 | head[3]);
    std::string body(length > sizeof head ? length - sizeof head : 0, '\0');
    if (!body.empty() && ::recv(fd, body.data(), body.size(), MSG_WAITALL) != ssize_t(body.size())) return -1;
    // requestedProtocols is the little-endian last field of an 8-byte RDP_NEG_REQ.
    if (body.size() >= 8 && body[body.size() - 8] == 0x01)
        return static_cast<unsigned char>(body[body.size() - 4]);
    return 0;
}

}  // namespace

FaultyRdpServer::FaultyRdpServer(Fault fault, std::string foreign_bytes)
    : fault_(fault), foreign_bytes_(std::move(foreign_bytes)) {
    if (fault_ == Fault::SilentAfterTls) {
        const ThrowAwayCa ca(dir_.path());
        const auto leaf = ca.issue("rdp", "IP:127.0.0.1");
        tls_ = tls_server_context(leaf.certificate, leaf.key, "faulty RDP server");
    }
    acceptor_ = std::make_unique<LoopbackAcceptor>(16, [this](int fd) { take(fd); });
}

FaultyRdpServer::~FaultyRdpServer() {
    acceptor_.reset();
    // A session does not own the descriptor given to SSL_set_fd, so the sockets are closed
    // separately below.
    for (void *session : sessions_) SSL_free(static_cast<SSL *>(session));
    for (int fd : held_) close(fd);
    SSL_CTX_free(static_cast<SSL_CTX *>(tls_));
}

void FaultyRdpServer::take(int fd) {
    held_.push_back(fd);
    // A silent server never reads, so its request count stays at 0.
    if (fault_ != Fault::Silent) answer(fd);
}

void FaultyRdpServer::answer(int fd) {
    const int requested = read_request(fd);
    if (requested < 0) return;
    ++requests_;
    switch (fault_) {
        case Fault::Silent:
            return;
        case Fault::HalfAnswer: {
            const std::string whole = confirm(PROTOCOL_SSL);
            // Sends 9 of the 19 bytes, leaving the client to wait for the rest of a packet whose
            // header has announced the full length.
            return send_all(fd, whole.substr(0, whole.size() / 2));
        }
        case Fault::Foreign:
            // The shutdown that follows ends the conversation but leaves the descriptor open in
            // the held list, so that the destructor closes it exactly once.
            send_all(fd, foreign_bytes_);
            ::shutdown(fd, SHUT_RDWR);
            return;
        case Fault::SilentAfterTls: {
            // A client asking for 0x03 is given 0x02; one asking for 0x01, or for nothing, is
            // given 0x01.
            send_all(fd, confirm(requested & PROTOCOL_HYBRID ? PROTOCOL_HYBRID : PROTOCOL_SSL));
            SSL *ssl = SSL_new(static_cast<SSL_CTX *>(tls_));
            SSL_set_fd(ssl, fd);
            // The receive timeout from read_request still applies here. The session is kept
            // whether or not the handshake succeeds.
            SSL_accept(ssl);
            sessions_.push_back(ssl);
            return;
        }
    }
}

}  // namespace peers
