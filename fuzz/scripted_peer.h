#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

// A VNC server on 127.0.0.1 that plays a script to one client: the plain bytes at once, then,
// if the client begins TLS, the rest inside TLS over a throw-away certificate. It hangs up once
// the script is out, so every client read ends.
namespace connect_fuzz {

class ScriptedPeer {
public:
    ScriptedPeer(std::string plain, std::optional<std::string> in_tls);
    // Waits until the client has let go of the connection.
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    static uint16_t port();

private:
    void serve();

    std::string plain_;
    std::optional<std::string> in_tls_;
    std::thread thread_;
};

}  // namespace connect_fuzz
