#include "scripted_peer.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace connect_fuzz {
namespace {

// A TLS record of the handshake type: the client's first TLS byte.
constexpr uint8_t TLS_HANDSHAKE_RECORD = 0x16;
// How long the client may take to answer; past it the script goes on as if it had not.
constexpr int CLIENT_PAUSE_MS = 100;
// How long a silent peer waits at most for its client to hang up.
constexpr std::chrono::seconds SILENCE_LIMIT{60};

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "scripted peer: %s\n", what);
    std::abort();
}

// A socket listening on a free port of 127.0.0.1.
int listen_on_loopback(uint16_t &port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        fail("cannot listen on loopback");
    port = ntohs(address.sin_port);
    return fd;
}

// A server context with a self-signed P-256 certificate, made once.
SSL_CTX *tls_context() {
    static SSL_CTX *CONTEXT = [] {
        EVP_PKEY *key = EVP_EC_gen("P-256");
        X509 *cert = X509_new();
        if (!key || !cert) fail("cannot make a key");
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME *name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("peer"),
                                   -1, -1, 0);
        X509_set_issuer_name(cert, name);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || !X509_sign(cert, key, EVP_sha256()) || SSL_CTX_use_certificate(ctx, cert) != 1 ||
            SSL_CTX_use_PrivateKey(ctx, key) != 1)
            fail("cannot make a TLS context");
        X509_free(cert);
        EVP_PKEY_free(key);
        return ctx;
    }();
    return CONTEXT;
}

bool send_all(int fd, const char *bytes, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Hands the bytes to `write` at once, or one at a time after each gap; false once `write` fails.
template <class Write>
bool send_paced(const std::string &bytes, std::chrono::milliseconds gap, Write write) {
    if (gap.count() == 0) return bytes.empty() || write(bytes.data(), bytes.size());
    for (const char &byte : bytes) {
        std::this_thread::sleep_for(gap);
        if (!write(&byte, 1)) return false;
    }
    return true;
}

// Skips what the client sent on the plain stream (its version, choices and answers) up to its
// first TLS record; false when it sends none in time.
bool client_began_tls(int fd) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        uint8_t byte = 0;
        if (::poll(&ready, 1, CLIENT_PAUSE_MS) <= 0 || ::recv(fd, &byte, 1, MSG_PEEK) != 1) return false;
        if (byte == TLS_HANDSHAKE_RECORD) return true;
        if (::recv(fd, &byte, 1, 0) != 1) return false;
    }
}

void send_in_tls(int fd, const std::string &bytes, std::chrono::milliseconds gap) {
    SSL *ssl = SSL_new(tls_context());
    SSL_set_fd(ssl, fd);
    const auto write = [ssl](const char *data, size_t size) {
        size_t written = 0;
        return SSL_write_ex(ssl, data, size, &written) == 1;
    };
    if (SSL_accept(ssl) == 1 && send_paced(bytes, gap, write)) SSL_shutdown(ssl);
    SSL_free(ssl);
}

// Reads and drops what the client sends until it hangs up; a peer that does not stay silent stops
// as soon as the client pauses for its receive time-out.
void drain(int fd, bool stays_silent) {
    const auto give_up = std::chrono::steady_clock::now() + SILENCE_LIMIT;
    uint8_t sink[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n > 0) continue;
        const bool paused = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
        if (!paused || !stays_silent || std::chrono::steady_clock::now() > give_up) return;
    }
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::string plain, std::optional<std::string> in_tls, Pacing pacing)
    : plain_(std::move(plain)), in_tls_(std::move(in_tls)), pacing_(pacing) {
    listener_ = listen_on_loopback(port_);
    tls_context();
    thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    thread_.join();
    ::close(listener_);
}

void ScriptedPeer::serve() {
    // OpenSSL writes to the socket itself: a client that hung up fails its writes, without a
    // SIGPIPE, which would end the whole process. Only this thread's writes are spared it.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) fail("accept failed");
    // A client that stops reading or answering does not hold the script up for long.
    const timeval second{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    const auto write = [fd](const char *data, size_t size) { return send_all(fd, data, size); };
    if (send_paced(plain_, pacing_.byte_gap, write) && in_tls_ && client_began_tls(fd))
        send_in_tls(fd, *in_tls_, pacing_.byte_gap);
    if (!pacing_.stays_silent) ::shutdown(fd, SHUT_WR);
    drain(fd, pacing_.stays_silent);
    ::close(fd);
}

}  // namespace connect_fuzz
