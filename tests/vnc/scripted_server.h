#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/process.h"

// A one-connection server (on 127.0.0.1 unless given another address) that writes a fixed
// script of bytes and keeps what the client sends, for what Xvnc never sends.
namespace vnc_test {

class ScriptedServer {
public:
    // With `hang_up` the server closes its side once the script is written; with a `byte_gap`
    // it writes the script one byte at a time, that long apart.
    explicit ScriptedServer(std::vector<uint8_t> script, bool hang_up = false,
                            std::chrono::milliseconds byte_gap = {}, const std::string &address = "127.0.0.1")
        : script_(std::move(script)), hang_up_(hang_up), byte_gap_(byte_gap) {
        const auto listener = peers::listen_on(address, 1);
        listener_ = listener.fd;
        port_ = listener.port;
        thread_ = std::thread([this] { serve(); });
    }
    // Ends the connection too, if the client still holds it.
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);
        {
            std::lock_guard lock(mutex_);
            if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
        }
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    std::vector<uint8_t> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Everything the client sent, once it has closed the connection.
    std::vector<uint8_t> received_all() {
        if (thread_.joinable()) thread_.join();
        return received();
    }

private:
    void serve() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        {
            std::lock_guard lock(mutex_);
            connection_ = fd;
        }
        for (size_t done = 0; done < script_.size();) {
            const size_t chunk = byte_gap_.count() ? 1 : script_.size() - done;
            const ssize_t n = ::send(fd, script_.data() + done, chunk, MSG_NOSIGNAL);
            if (n <= 0) break;
            done += size_t(n);
            if (!byte_gap_.count()) continue;
            std::this_thread::sleep_for(byte_gap_);
            // What the client sent meanwhile, so that a test can see when it came.
            take(fd, MSG_DONTWAIT);
        }
        if (hang_up_) ::shutdown(fd, SHUT_WR);
        take(fd, 0);
        std::lock_guard lock(mutex_);
        ::close(fd);
        connection_ = -1;
    }

    // Appends what the client sent until the connection ends or, with MSG_DONTWAIT, nothing is left.
    void take(int fd, int flags) {
        uint8_t buffer[4096];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, flags)) > 0;) {
            std::lock_guard lock(mutex_);
            received_.insert(received_.end(), buffer, buffer + n);
        }
    }

    std::vector<uint8_t> script_;
    bool hang_up_;
    std::chrono::milliseconds byte_gap_;
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<uint8_t> received_;
};

}  // namespace vnc_test
