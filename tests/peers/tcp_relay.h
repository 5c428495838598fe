#pragma once

#include "peers/loopback_acceptor.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace peers {

// A port on 127.0.0.1 of this network namespace that carries every connection to a port on
// 127.0.0.1 of another one (a process's, as /proc/PID/ns/net names it), both ways, until either
// side ends it: a server in a namespace of its own is reached as if it listened here. Throws when
// it cannot listen or open the namespace.
class TcpRelay {
public:
    TcpRelay(const std::filesystem::path &netns, unsigned short target_port);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    unsigned short port() const { return acceptor_->port(); }

private:
    struct Link;
    void carry(int client);

    int netns_ = -1;
    unsigned short target_port_ = 0;
    std::mutex mutex_;
    std::vector<std::weak_ptr<Link>> links_;
    std::vector<std::thread> pumps_;
    std::unique_ptr<LoopbackAcceptor> acceptor_;
};

}  // namespace peers
