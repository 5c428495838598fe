#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace rdp {

// Whether `bytes`, the first a server sent on a connection, can begin an RDP server's first answer:
// a TPKT header, an X.224 Connection Confirm, and a negotiation response or failure after it.
bool may_begin_connection_confirm(std::span<const uint8_t> bytes);

// What one session knows of its server's side of the connection, for the session thread and the
// connect's watch: when the server last sent anything, whether a connection was answered by
// something that is not an RDP server, and how long the connect has waited on the server (time
// the user spends answering a certificate question or the sign-in window is not counted).
class ServerWatch {
public:
    using Clock = std::chrono::steady_clock;

    // A connection of the connect begins: its first bytes are read anew.
    void connection_opened();
    // The connection's socket, once it is made (negative when making it failed).
    void socket_made(int socket);
    // Whether the server has closed its side of the connection: it has sent all it will (a server
    // that ends a session says why, then closes), and refuses what is sent.
    bool closed_its_side() const;
    int socket() const { return socket_.load(); }
    // A write to the connection failed: FreeRDP then reads nothing more of it.
    void note_failed_write() { write_failed_.store(true); }
    bool write_failed() const { return write_failed_.load(); }
    void received(std::span<const uint8_t> bytes, Clock::time_point now = Clock::now());
    Clock::time_point last_received() const;
    // Some connection began with bytes no RDP server sends.
    bool answered_by_foreign_server() const;
    // A heartbeat of the server: it sends one every `period` and counts the connection lost
    // once `missed` of them have not arrived.
    void heartbeat(std::chrono::seconds period, unsigned missed);
    // How long the server may stay silent by its heartbeats; none before its first.
    std::optional<Clock::duration> heartbeat_limit() const;

    void connect_started(Clock::time_point now = Clock::now());
    void user_wait_began(Clock::time_point now = Clock::now());
    void user_wait_ended(Clock::time_point now = Clock::now());
    Clock::duration connect_waited(Clock::time_point now = Clock::now()) const;

private:
    static constexpr size_t GREETING_BYTES = 19;  // a Connection Confirm with its negotiation part

    mutable std::mutex mutex_;
    std::atomic<int> socket_{-1};
    std::atomic<bool> write_failed_{false};
    Clock::time_point last_received_{};
    std::vector<uint8_t> greeting_;
    bool foreign_ = false;
    std::optional<Clock::duration> heartbeat_limit_;
    Clock::time_point connect_started_{};
    Clock::duration user_waits_{};
    int user_wait_depth_ = 0;
    Clock::time_point user_wait_began_{};
};

// Counts a user's answer during the connect out of the connect's wait (no-op for null).
class UserWait {
public:
    explicit UserWait(ServerWatch *watch) : watch_(watch) {
        if (watch_) watch_->user_wait_began();
    }
    ~UserWait() {
        if (watch_) watch_->user_wait_ended();
    }
    UserWait(const UserWait &) = delete;
    UserWait &operator=(const UserWait &) = delete;

private:
    ServerWatch *watch_;
};

}  // namespace rdp
