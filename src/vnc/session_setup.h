#pragma once

#include <memory>
#include <string>

#include "vnc/cert_identity.h"
#include "vnc/config.h"
#include "vnc/handshake.h"
#include "vnc/tcp_stream.h"

// The whole handshake on a connected socket, in the order the session worker runs it.
namespace vnc {

struct EstablishedSession {
    std::unique_ptr<VncTransport> transport;  // the TCP stream, or TLS over it
    RfbVersion version;
    bool tls = false;
    SessionInit init;
};

// Version, security (VeNCrypt, TLS and the authentication inside it when `standard` is false),
// then initialisation. The password's bytes are overwritten with zeros once the security phase
// is over, whatever its outcome.
VncResult<EstablishedSession> run_handshake(std::unique_ptr<TcpStream> tcp, const VncConfig &config,
                                            std::string &password, const CertCheck &check);

}  // namespace vnc
