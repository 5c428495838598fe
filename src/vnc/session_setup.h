#pragma once

#include <memory>
#include <string>

#include "vnc/cert_identity.h"
#include "vnc/config.h"
#include "vnc/handshake.h"
#include "vnc/tcp_stream.h"

// The whole handshake on a connected socket, in the order the session worker runs it.
//
// A session worker drives the core like this:
//   auto tcp = connect_tcp(host, port);            // keep a dup of (*tcp)->fd() to shut down on close
//   auto session = run_handshake(std::move(*tcp), config, password, pin_store_check(host, port));
//   write encode_fb_update_request(false, 0, 0, w, h); then, until stopped:
//     write queued client messages (write_all + flush);
//     wait_readable(until something is due, the session's wake): nothing -> next turn;
//     poll_byte(MESSAGE_POLL_TIMEOUT): nothing -> next turn;
//     set_io_timeout(MESSAGE_BODY_TIMEOUT); read_server_message_of_type(type, ...);
//     after an update: publish the framebuffer, request an incremental update.
namespace vnc {

struct EstablishedSession {
    std::unique_ptr<VncTransport> transport;  // the TCP stream, or TLS over it
    RfbVersion version;
    bool tls = false;
    SessionInit init;
};

// Version, security (VeNCrypt, TLS and the authentication inside it when `standard` is false),
// then initialisation, all within `limit` (not counting the time a certificate question waits
// for its answer); a read that waits longer than the stream's I/O time-out fails on its own. The
// password's bytes are overwritten with zeros once the security phase is
// over, whatever its outcome.
VncResult<EstablishedSession> run_handshake(std::unique_ptr<TcpStream> tcp, const VncConfig &config,
                                            std::string &password, const CertCheck &check,
                                            std::chrono::milliseconds limit = HANDSHAKE_DEADLINE);

}  // namespace vnc
