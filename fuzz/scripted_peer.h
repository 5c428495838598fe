#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

// A VNC server on 127.0.0.1 that plays a script to one client: the plain bytes, then, if the
// client begins TLS, the rest inside TLS over a throw-away certificate. Once the script is out it
// hangs up, so every client read ends, unless it is to stay silent.
namespace connect_fuzz {

struct Pacing {
    // The pause before each byte of the script; none: the script goes out at once.
    std::chrono::milliseconds byte_gap{0};
    // Once the script is out, the peer says nothing more and waits for the client to hang up.
    bool stays_silent = false;
};

class ScriptedPeer {
public:
    ScriptedPeer(std::string plain, std::optional<std::string> in_tls, Pacing pacing = {});
    // Waits until the client has let go of the connection.
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    uint16_t port() const { return port_; }

private:
    void serve();

    std::string plain_;
    std::optional<std::string> in_tls_;
    Pacing pacing_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace connect_fuzz
