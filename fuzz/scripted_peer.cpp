#include "scripted_peer.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace connect_fuzz {
namespace {

// A TLS record of the handshake type: the client's first TLS byte.
constexpr uint8_t TLS_HANDSHAKE_RECORD = 0x16;
// How long the client may take to answer; past it the script goes on as if it had not.
constexpr int CLIENT_PAUSE_MS = 100;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "scripted peer: %s\n", what);
    std::abort();
}

struct Listener {
    int fd = -1;
    uint16_t port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            fail("cannot listen on loopback");
        port = ntohs(address.sin_port);
    }
};

Listener &listener() {
    static Listener LISTENER;
    return LISTENER;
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

void send_all(int fd, const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += size_t(n);
    }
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

void send_in_tls(int fd, const std::string &bytes) {
    SSL *ssl = SSL_new(tls_context());
    SSL_set_fd(ssl, fd);
    size_t written = 0;
    if (SSL_accept(ssl) == 1 && (bytes.empty() || SSL_write_ex(ssl, bytes.data(), bytes.size(), &written)))
        SSL_shutdown(ssl);
    SSL_free(ssl);
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::string plain, std::optional<std::string> in_tls)
    : plain_(std::move(plain)), in_tls_(std::move(in_tls)) {
    listener();
    tls_context();
    thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() { thread_.join(); }

uint16_t ScriptedPeer::port() { return listener().port; }

void ScriptedPeer::serve() {
    const int fd = ::accept4(listener().fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) fail("accept failed");
    // A client that stops reading or answering does not hold the script up for long.
    const timeval second{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    send_all(fd, plain_);
    if (in_tls_ && client_began_tls(fd)) send_in_tls(fd, *in_tls_);
    ::shutdown(fd, SHUT_WR);
    uint8_t sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
}

}  // namespace connect_fuzz
