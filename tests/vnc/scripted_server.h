#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "peers/process.h"

// A one-connection server on 127.0.0.1 that writes a fixed script of bytes and keeps what the
// client sends, for what Xvnc never sends.
namespace vnc_test {

class ScriptedServer {
public:
    // With `hang_up` the server closes its side once the script is written.
    explicit ScriptedServer(std::vector<uint8_t> script, bool hang_up = false)
        : script_(std::move(script)), hang_up_(hang_up) {
        const auto listener = peers::listen_on_loopback(1);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    std::vector<uint8_t> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void serve() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        for (size_t done = 0; done < script_.size();) {
            const ssize_t n = ::send(fd, script_.data() + done, script_.size() - done, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += size_t(n);
        }
        if (hang_up_) ::shutdown(fd, SHUT_WR);
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            std::lock_guard lock(mutex_);
            received_.insert(received_.end(), buffer, buffer + n);
        }
        ::close(fd);
    }

    std::vector<uint8_t> script_;
    bool hang_up_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<uint8_t> received_;
};

}  // namespace vnc_test
