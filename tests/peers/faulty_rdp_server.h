#pragma once

#include "peers/process.h"

#include <atomic>
#include <string>
#include <thread>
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

    unsigned short port() const { return port_; }
    // Connections whose client request has arrived.
    int requests() const { return requests_.load(); }

private:
    void serve();
    void answer(int fd);

    Fault fault_;
    std::string foreign_bytes_;
    TempDir dir_;
    void *tls_ = nullptr;  // SSL_CTX for SilentAfterTls
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    unsigned short port_ = 0;
    std::vector<int> held_;
    std::vector<void *> sessions_;  // SSL objects kept open
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace peers
