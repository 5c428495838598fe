/*
 * Tracks a server's side of a connection from what other code reports: sockets made, bytes
 * received, heartbeats and waits on the user. The first bytes of each connection are gathered and
 * checked against the form of an RDP answer. The socket and the write failure are atomics, while
 * the rest is guarded by one mutex. connection_opened comes before a connection's bytes, and
 * connect_started before connect_waited is asked.
 */
#include "rdp/server_watch.h"

#include <poll.h>

#include <algorithm>

namespace rdp {
namespace {

constexpr uint8_t TPKT_VERSION = 3;
constexpr uint8_t X224_CONNECTION_CONFIRM = 0xD0;
constexpr uint8_t TYPE_RDP_NEG_RSP = 0x02;
constexpr uint8_t TYPE_RDP_NEG_FAILURE = 0x03;
constexpr size_t TPKT_AND_CONFIRM = 11;
constexpr uint8_t NEGOTIATION_LENGTH = 8;

}  // namespace

bool may_begin_connection_confirm(std::span<const uint8_t> bytes) {
    // A byte that has not arrived passes its test, so a short beginning is accepted until
    // something contradicts it.
    const auto at = [&](size_t i, auto ok) { return i >= bytes.size() || ok(bytes[i]); };
    // The length is big-endian: 00 13 gives 19, and then byte 4 must be 14, as it leaves out
    // itself and the four bytes before it.
    const size_t length = bytes.size() >= 4 ? size_t(bytes[2] << 8 | bytes[3]) : 0;
    return at(0, [](uint8_t b) { return b == TPKT_VERSION; }) && at(1, [](uint8_t b) { return b == 0; }) &&
           (bytes.size() < 4 || length >= TPKT_AND_CONFIRM) &&
           at(4, [&](uint8_t b) { return size_t(b) + 5 == length; }) &&
           at(5, [](uint8_t b) { return (b & 0xF0) == X224_CONNECTION_CONFIRM; }) &&
           (length <= TPKT_AND_CONFIRM ||
            (at(11, [](uint8_t b) { return b == TYPE_RDP_NEG_RSP || b == TYPE_RDP_NEG_FAILURE; }) &&
             at(13, [](uint8_t b) { return b == NEGOTIATION_LENGTH; }) &&
             at(14, [](uint8_t b) { return b == 0; })));
}

void ServerWatch::connection_opened() {
    // With no socket, closed_its_side answers false until socket_made. A foreign answer seen
    // earlier stays noted.
    socket_.store(-1);
    write_failed_.store(false);
    std::lock_guard lock(mutex_);
    greeting_.clear();
}

void ServerWatch::socket_made(int socket) { socket_.store(socket); }

bool ServerWatch::closed_its_side() const {
    const int socket = socket_.load();
    if (socket < 0) return false;
    pollfd state{socket, POLLRDHUP, 0};
    // The zero timeout makes this a glance that does not wait. POLLHUP and POLLERR are reported
    // without being asked for.
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void ServerWatch::received(std::span<const uint8_t> bytes, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    last_received_ = now;
    if (greeting_.size() >= GREETING_BYTES || bytes.empty()) return;
    // Takes no more than fills the greeting: with 15 bytes held and 10 arriving, 4 are added. The
    // test above keeps the subtraction from wrapping.
    greeting_.insert(greeting_.end(), bytes.begin(),
                     bytes.begin() + std::min(bytes.size(), GREETING_BYTES - greeting_.size()));
    if (!may_begin_connection_confirm(greeting_)) foreign_ = true;
}

ServerWatch::Clock::time_point ServerWatch::last_received() const {
    std::lock_guard lock(mutex_);
    return last_received_;
}

bool ServerWatch::answered_by_foreign_server() const {
    std::lock_guard lock(mutex_);
    return foreign_;
}

void ServerWatch::heartbeat(std::chrono::seconds period, unsigned missed) {
    std::lock_guard lock(mutex_);
    // A period of 0 promises nothing; one period more than the server's own count, for the
    // heartbeat on its way.
    if (period.count() > 0)
        heartbeat_limit_ = period * (std::max(missed, 1u) + 1);
    else
        heartbeat_limit_.reset();
}

std::optional<ServerWatch::Clock::duration> ServerWatch::heartbeat_limit() const {
    std::lock_guard lock(mutex_);
    return heartbeat_limit_;
}

void ServerWatch::connect_started(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    connect_started_ = now;
    user_waits_ = {};
}

void ServerWatch::user_wait_began(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Waits may overlap; the outermost one alone sets the start, so shared time is counted once.
    if (user_wait_depth_++ == 0) user_wait_began_ = now;
}

void ServerWatch::user_wait_ended(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // An end without a beginning is ignored.
    if (user_wait_depth_ > 0 && --user_wait_depth_ == 0) user_waits_ += now - user_wait_began_;
}

ServerWatch::Clock::duration ServerWatch::connect_waited(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    // A wait still open is taken off too, so the result stands still while the user decides.
    // Started at 0 s, with 5 s of finished waits and one open since 20 s, it gives 15 s at 30 s.
    const Clock::duration waiting_on_user = user_wait_depth_ > 0 ? now - user_wait_began_ : Clock::duration{};
    return now - connect_started_ - user_waits_ - waiting_on_user;
}

}  // namespace rdp
