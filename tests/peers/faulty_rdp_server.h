#pragma once

#include "peers/loopback_acceptor.h"
#include "peers/process.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace peers {

// A server on 127.0.0.1 that takes RDP connections and then fails the way broken or foreign
// servers do. Every connection stays open, silent, until the server is destroyed. Throws when it
// cannot listen (or, for SilentAfterTls, make its certificate).
class FaultyRdpServer {
public:
    enum class Fault {
        Silent,          // accepts and never says a word
        HalfAnswer,      // sends the first half of a Connection Confirm
        SilentAfterTls,  // confirms TLS (with NLA when offered), completes the handshake, then says nothing
        Foreign,         // answers the first request with `foreign_bytes` (not RDP at all) and hangs up
    };
    explicit FaultyRdpServer(Fault fault, std::string foreign_bytes = {});
    ~FaultyRdpServer();
    FaultyRdpServer(const FaultyRdpServer &) = delete;
    FaultyRdpServer &operator=(const FaultyRdpServer &) = delete;

    unsigned short port() const { return acceptor_->port(); }
    // Connections whose client request has arrived.
    int requests() const { return requests_.load(); }

private:
    void take(int fd);
    void answer(int fd);

    Fault fault_;
    std::string foreign_bytes_;
    TempDir dir_;
    void *tls_ = nullptr;  // SSL_CTX for SilentAfterTls
    std::vector<int> held_;
    std::vector<void *> sessions_;  // SSL objects kept open
    std::atomic<int> requests_{0};
    std::unique_ptr<LoopbackAcceptor> acceptor_;
};

}  // namespace peers
