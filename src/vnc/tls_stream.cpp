/*
 * Runs a TLS client over a connected TcpStream with OpenSSL, leaving the decision on the server's
 * certificate to a check the caller supplies. upgrade_to_tls builds the context, attaches a custom
 * BIO to the socket, performs the handshake and hands socket and state to a TlsStream. Received
 * bytes pass through TcpStream::receive_some below OpenSSL, so the I/O time-out and the deadline
 * hold for TLS as well. The BIO and the state keep plain pointers to the TcpStream, which must
 * therefore outlive their use. errno is cleared before each OpenSSL I/O call, because the error
 * handling reads it afterwards.
 */
#include "vnc/tls_stream.h"

#include "vnc/config.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace vnc {
namespace {

// A BIO over the TCP stream's socket whose writes never raise SIGPIPE, whose reads keep the
// stream's deadline and whose time-outs are retryable.
TcpStream &stream_of(BIO *bio) { return *static_cast<TcpStream *>(BIO_get_data(bio)); }

int bio_write(BIO *bio, const char *data, int size) {
    // A retry flag left from an earlier call would make a real failure look like a time-out.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(stream_of(bio).fd(), data, size_t(size), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return int(n);
}

int bio_read(BIO *bio, char *data, int size) {
    BIO_clear_retry_flags(bio);
    // Bypasses the TcpStream's own buffer, which is why upgrade_to_tls insists that it is empty. A
    // passed deadline gives ETIMEDOUT, which is not marked retryable and so ends the operation.
    const ssize_t n = stream_of(bio).receive_some(reinterpret_cast<uint8_t *>(data), size_t(size));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return int(n);
}

// OpenSSL flushes the BIO during the handshake and takes 0 as failure. Nothing is held back here,
// so a flush succeeds at once.
long bio_ctrl(BIO *, int command, long, void *) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// The method table is built once, even with several threads connecting, and shared by all
// connections for the life of the process.
BIO_METHOD *socket_method() {
    static std::once_flag ONCE;
    static BIO_METHOD *METHOD = nullptr;
    std::call_once(ONCE, [] {
        METHOD = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vnc socket");
        BIO_meth_set_write(METHOD, bio_write);
        BIO_meth_set_read(METHOD, bio_read);
        BIO_meth_set_ctrl(METHOD, bio_ctrl);
    });
    return METHOD;
}

// Empties the thread's error queue while joining its entries, so that they do not colour the
// result of a later call.
std::string openssl_error_text() {
    std::string out;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        if (!out.empty()) out += "; ";
        out += text;
    }
    return out;
}

// Accepts labels of 1 to 63 letters, digits, hyphens and underscores, with no hyphen at either end
// of a label.
bool is_dns_name(const std::string &host) {
    if (host.empty() || host.size() > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '.') {
            // An empty label is refused unless its dot ends the name: "host." passes, "a..b" does
            // not. A lone "." gets through here and is caught by the last line.
            if (label == 0 && i + 1 != host.size()) return false;
            label = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok || ++label > 63) return false;
        if (c == '-' && (label == 1 || i + 1 == host.size() || host[i + 1] == '.')) return false;
    }
    return host != ".";
}

bool is_ip_literal(const std::string &host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

struct TlsStream::State {
    CertCheck check;
    TcpStream *socket = nullptr;  // whose deadline does not run while the check waits for the user
    std::string rejection;        // the verifier's text when it refused the certificate
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    ~State() {
        // Also releases the BIO, which SSL_set_bio handed over.
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
    }
};

namespace {

// Called by OpenSSL during SSL_connect in place of its own chain verification: 1 accepts the
// certificate, 0 fails the handshake. A refusal leaves its reason in state->rejection for
// upgrade_to_tls.
int verify_certificate(X509_STORE_CTX *store, void *arg) {
    auto *state = static_cast<TlsStream::State *>(arg);
    security::tofu::CertChain chain = security::tofu::chain_of(store);
    auto identity = extract_cert_identity(chain.empty() ? std::span<const uint8_t>() : chain.front());
    // Moved only now, because the identity was read from the chain's first entry.
    if (identity) identity->chain = std::move(chain);
    if (!identity) {
        state->rejection = CERT_UNPARSABLE_TEXT;
    } else {
        bool trusted = false;
        const auto asked = std::chrono::steady_clock::now();
        // An exception must not unwind through OpenSSL's C code, so it counts as a refusal, as
        // does a missing check.
        try {
            trusted = state->check && state->check(*identity);
        } catch (...) {
            trusted = false;
        }
        // Gives back the time the check took: 20 s spent on the question move the deadline on by
        // 20 s. Without this a slow answer could fail the handshake even when it is yes.
        state->socket->extend_deadline(std::chrono::steady_clock::now() - asked);
        if (trusted) return 1;
        state->rejection = CERT_REJECTED_TEXT;
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

}  // namespace

std::string tls_server_name(const std::string &host) {
    // The TLS server name extension does not carry IP addresses; the empty result makes
    // upgrade_to_tls send no name.
    if (is_ip_literal(host)) return {};
    return is_dns_name(host) ? host : FALLBACK_SERVER_NAME;
}

TlsStream::TlsStream(std::unique_ptr<TcpStream> tcp, std::unique_ptr<State> state)
    : tcp_(std::move(tcp)),
      state_(std::move(state)),
      io_timeout_(std::chrono::duration_cast<std::chrono::milliseconds>(HANDSHAKE_IO_TIMEOUT)) {}

TlsStream::~TlsStream() = default;

std::string TlsStream::protocol_version() const { return SSL_get_version(state_->ssl); }

VncError TlsStream::failure(int ssl_result) {
    // Saved first, as the calls below may change errno.
    const int saved_errno = errno;
    // Tested before the OpenSSL result, which would show the deadline only as a general system
    // error.
    if (tcp_->deadline_passed()) return VncError::io(HANDSHAKE_DEADLINE_TEXT);
    switch (SSL_get_error(state_->ssl, ssl_result)) {
        case SSL_ERROR_ZERO_RETURN:
            return VncError::io(SERVER_CLOSED_TEXT);
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return VncError::io(os_error_text(EAGAIN));
        case SSL_ERROR_SYSCALL: {
            std::string text = openssl_error_text();
            if (!text.empty()) return VncError::io(text);
            // The caller cleared errno, so 0 here means that the connection ended without a system
            // error.
            if (saved_errno == 0) return VncError::io(SERVER_CLOSED_TEXT);
            if (saved_errno == EPIPE) return VncError::io(SHORT_WRITE_TEXT);
            return VncError::io(os_error_text(saved_errno));
        }
        default: {
            std::string text = openssl_error_text();
            return VncError::io(text.empty() ? "TLS error" : text);
        }
    }
}

VncResult<void> TlsStream::read_exact(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        size_t n = 0;
        errno = 0;
        // One call returns at most the contents of one record, 16384 bytes, so a read of 40000
        // takes at least three rounds.
        const int rc = SSL_read_ex(state_->ssl, out.data() + done, out.size() - done, &n);
        if (rc <= 0) return failure(rc);
        done += n;
    }
    return {};
}

VncResult<void> TlsStream::write_all(std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        size_t n = 0;
        errno = 0;
        const int rc = SSL_write_ex(state_->ssl, data.data() + done, data.size() - done, &n);
        if (rc <= 0) {
            VncError error = failure(rc);
            // A connection found closed while writing is reported as the plain stream's write_all
            // does.
            if (error.detail == SERVER_CLOSED_TEXT) error.detail = SHORT_WRITE_TEXT;
            return error;
        }
        done += n;
    }
    return {};
}

VncResult<std::optional<uint8_t>> TlsStream::poll_byte(std::chrono::milliseconds wait) {
    // Data that OpenSSL has already taken from the socket is invisible to poll.
    if (!SSL_has_pending(state_->ssl)) {
        pollfd p{fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, int(wait.count()));
        if (ready < 0 && errno != EINTR) return VncError::io(os_error_text(errno));
        if (ready <= 0) return std::optional<uint8_t>{};
    }
    // Readable, but the bytes may be a partial record or a post-handshake message: give the
    // read only the poll's wait, and let a time-out mean "no message yet".
    const std::chrono::milliseconds saved = io_timeout_;
    // At least 1 ms, because a zero time-out would mean no limit and the read could block for
    // good.
    tcp_->set_io_timeout(std::max(wait, std::chrono::milliseconds(1)));
    uint8_t b = 0;
    size_t n = 0;
    errno = 0;
    const int rc = SSL_read_ex(state_->ssl, &b, 1, &n);
    // Restored before the result is examined, so that every way out leaves the usual time-out in
    // place.
    tcp_->set_io_timeout(saved);
    if (rc > 0) return std::optional<uint8_t>(b);
    const int kind = SSL_get_error(state_->ssl, rc);
    // A partial record stays inside OpenSSL, and the next read carries on with it.
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) return std::optional<uint8_t>{};
    return failure(rc);
}

void TlsStream::set_io_timeout(std::chrono::milliseconds timeout) {
    io_timeout_ = timeout;
    tcp_->set_io_timeout(timeout);
}

VncResult<std::unique_ptr<TlsStream>> upgrade_to_tls(std::unique_ptr<TcpStream> tcp, const std::string &host,
                                                     CertCheck check) {
    // Bytes in the stream's buffer would be missed by the BIO, which reads the socket directly.
    if (tcp->buffered() != 0)
        return VncError::protocol("unexpected data from the server before the TLS handshake");
    ERR_clear_error();
    auto state = std::make_unique<TlsStream::State>();
    state->check = std::move(check);
    state->socket = tcp.get();
    state->ctx = SSL_CTX_new(TLS_client_method());
    if (!state->ctx || !SSL_CTX_set_min_proto_version(state->ctx, TLS1_2_VERSION) ||
        !SSL_CTX_set_max_proto_version(state->ctx, TLS1_3_VERSION))
        return VncError::protocol("TLS config error: " + openssl_error_text());
    // Without SSL_VERIFY_PEER a client would continue the handshake even after the callback below
    // refused the certificate.
    SSL_CTX_set_verify(state->ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(state->ctx, verify_certificate, state.get());
    // Lets a read go on by itself after a record without application data, such as a session
    // ticket.
    SSL_CTX_set_mode(state->ctx, SSL_MODE_AUTO_RETRY);

    state->ssl = SSL_new(state->ctx);
    BIO *bio = state->ssl ? BIO_new(socket_method()) : nullptr;
    if (!bio) return VncError::protocol("TLS connection init failed: " + openssl_error_text());
    BIO_set_data(bio, tcp.get());
    BIO_set_init(bio, 1);
    // Passes ownership of the one BIO, used for both directions, to the SSL object.
    SSL_set_bio(state->ssl, bio, bio);
    const std::string name = tls_server_name(host);
    if (!name.empty() && !SSL_set_tlsext_host_name(state->ssl, name.c_str()))
        return VncError::protocol("invalid TLS server name: " + openssl_error_text());

    errno = 0;
    const int rc = SSL_connect(state->ssl);
    if (rc != 1) {
        const int saved_errno = errno;
        // A server that stays silent fails the handshake as in every other phase.
        const int kind = SSL_get_error(state->ssl, rc);
        // A deadline or time-out is returned as an I/O error, not as the authentication error used
        // for other handshake failures.
        if (tcp->deadline_passed() || kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            return tcp->deadline_passed() ? VncError::io(HANDSHAKE_DEADLINE_TEXT)
                                          : VncError::io(os_error_text(EAGAIN));
        }
        std::string description;
        // The verifier's own text is preferred to OpenSSL's general message about a failed
        // verification.
        if (!state->rejection.empty()) {
            description = state->rejection;
            ERR_clear_error();
        } else {
            description = openssl_error_text();
            if (description.empty())
                description =
                    saved_errno ? os_error_text(saved_errno) : "connection closed during the TLS handshake";
        }
        return VncError::auth("TLS handshake failed: " + description);
    }
    // Moving the pointers leaves the objects where they are, so the addresses held by the BIO and
    // the verify callback stay valid.
    return std::unique_ptr<TlsStream>(new TlsStream(std::move(tcp), std::move(state)));
}

}  // namespace vnc
