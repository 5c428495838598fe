#include "vnc/session_setup.h"

#include "vnc/tls_stream.h"
#include "vnc/vencrypt.h"

namespace vnc {
namespace {

struct SecurityPhase {
    std::unique_ptr<VncTransport> transport;
    RfbVersion version;
    bool tls;
};

VncResult<SecurityPhase> run_security(std::unique_ptr<TcpStream> tcp, const VncConfig &config,
                                      const std::string &password, const CertCheck &check) {
    auto version = negotiate_version(*tcp);
    if (!version) return std::move(version).error();
    auto outcome = negotiate_security(*tcp, *version, config, password);
    if (!outcome) return std::move(outcome).error();
    if (!outcome->vencrypt) return SecurityPhase{std::move(tcp), *version, false};
    auto tls = upgrade_to_tls(std::move(tcp), config.host, check);
    if (!tls) return std::move(tls).error();
    VNC_TRY(finish_vencrypt_auth(**tls, *version, outcome->subtype, config.username, password));
    return SecurityPhase{std::move(*tls), *version, true};
}

}  // namespace

VncResult<EstablishedSession> run_handshake(std::unique_ptr<TcpStream> tcp, const VncConfig &config,
                                            std::string &password, const CertCheck &check,
                                            std::chrono::milliseconds limit) {
    // The socket stays this stream's under TLS too, so the deadline covers every phase.
    TcpStream &socket = *tcp;
    auto deadline = std::chrono::steady_clock::now() + limit;
    socket.set_deadline(deadline);
    const auto failed = [&socket](VncError error) {
        return socket.deadline_passed() ? VncError::io(HANDSHAKE_DEADLINE_TEXT) : std::move(error);
    };
    // The time the user takes to answer a certificate question is not the server's.
    const CertCheck timed_check = [&](const CertIdentity &identity) {
        const auto asked = std::chrono::steady_clock::now();
        const bool trusted = check && check(identity);
        deadline += std::chrono::steady_clock::now() - asked;
        socket.set_deadline(deadline);
        return trusted;
    };
    auto security = run_security(std::move(tcp), config, password, timed_check);
    wipe(password);
    if (!security) return failed(std::move(security).error());
    auto init = initialize_session(*security->transport, config);
    if (!init) return failed(std::move(init).error());
    socket.set_deadline(std::nullopt);
    return EstablishedSession{std::move(security->transport), security->version, security->tls,
                              std::move(*init)};
}

}  // namespace vnc
