/*
 * Takes a connected socket through version, security and initialisation, and returns the stream
 * the session goes on using. Ownership of the socket moves down the phases, into the TLS stream
 * where one is made, while a plain pointer to it is kept so that the deadline can be lifted at the
 * end.
 */
#include "vnc/session_setup.h"

#include "vnc/tls_stream.h"
#include "vnc/vencrypt.h"

namespace vnc {
namespace {

struct SecurityPhase {
    std::unique_ptr<VncTransport> transport;
    TcpStream *socket;  // under the transport, which owns it
    RfbVersion version;
    bool tls;
};

VncResult<SecurityPhase> run_security(std::unique_ptr<TcpStream> tcp, const VncConfig &config,
                                      const std::string &password, const CertCheck &check) {
    auto version = negotiate_version(*tcp);
    if (!version) return std::move(version).error();
    auto outcome = negotiate_security(*tcp, *version, config, password);
    if (!outcome) return std::move(outcome).error();
    if (!outcome->vencrypt) {
        // Taken before the move below, which leaves tcp null.
        TcpStream *socket = tcp.get();
        return SecurityPhase{std::move(tcp), socket, *version, false};
    }
    auto tls = upgrade_to_tls(std::move(tcp), config.host, check);
    if (!tls) return std::move(tls).error();
    // Runs over the TLS stream, so the password is used here only after the upgrade has succeeded.
    VNC_TRY(finish_vencrypt_auth(**tls, *version, outcome->subtype, config.username, password));
    TcpStream *socket = &(*tls)->socket();
    return SecurityPhase{std::move(*tls), socket, *version, true};
}

}  // namespace

VncResult<EstablishedSession> run_handshake(std::unique_ptr<TcpStream> tcp, const VncConfig &config,
                                            std::string &password, const CertCheck &check,
                                            std::chrono::milliseconds limit) {
    // The socket stays under the TLS stream too, so the deadline covers every phase; each stream
    // reports a passed deadline in its own errors.
    tcp->set_deadline(std::chrono::steady_clock::now() + limit);
    auto security = run_security(std::move(tcp), config, password, check);
    // Comes before the error check so that a failed security phase wipes the password too.
    wipe(password);
    if (!security) return std::move(security).error();
    auto init = initialize_session(*security->transport, config);
    if (!init) return std::move(init).error();
    // Without this, the handshake's limit would still apply to the running session's reads and
    // writes.
    security->socket->set_deadline(std::nullopt);
    return EstablishedSession{std::move(security->transport), security->version, security->tls,
                              std::move(*init)};
}

}  // namespace vnc
