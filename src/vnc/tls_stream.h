#pragma once

#include <memory>
#include <string>

#include "vnc/cert_identity.h"
#include "vnc/tcp_stream.h"

// TLS 1.2/1.3 over the session's socket; the server certificate is trusted only through the
// certificate check (trust on first use), while handshake signatures are verified as usual.
namespace vnc {

inline constexpr const char *CERT_REJECTED_TEXT = "certificate rejected by user or TOFU store";
inline constexpr const char *CERT_UNPARSABLE_TEXT = "failed to parse X.509 certificate subject/issuer";
inline constexpr const char *FALLBACK_SERVER_NAME = "vnc.invalid";

class TlsStream final : public VncTransport {
public:
    ~TlsStream() override;

    VncResult<void> read_exact(std::span<uint8_t> out) override;
    VncResult<void> write_all(std::span<const uint8_t> data) override;
    VncResult<void> flush() override { return {}; }
    VncResult<std::optional<uint8_t>> poll_byte(std::chrono::milliseconds wait) override;
    VncResult<bool> wait_readable(std::optional<std::chrono::milliseconds> wait, int wake) override;
    void set_io_timeout(std::chrono::milliseconds timeout) override;

    int fd() const { return tcp_->fd(); }
    TcpStream &socket() { return *tcp_; }
    // The protocol version agreed, e.g. "TLSv1.3".
    std::string protocol_version() const;

    struct State;

private:
    friend VncResult<std::unique_ptr<TlsStream>> upgrade_to_tls(std::unique_ptr<TcpStream>,
                                                                const std::string &, CertCheck);
    TlsStream(std::unique_ptr<TcpStream> tcp, std::unique_ptr<State> state);
    VncError failure(int ssl_result);

    std::unique_ptr<TcpStream> tcp_;
    std::unique_ptr<State> state_;
    std::chrono::milliseconds io_timeout_{0};
};

// The name offered in SNI: none for IP literals, the host for DNS names, else "vnc.invalid".
std::string tls_server_name(const std::string &host);

VncResult<std::unique_ptr<TlsStream>> upgrade_to_tls(std::unique_ptr<TcpStream> tcp, const std::string &host,
                                                     CertCheck check);

}  // namespace vnc
