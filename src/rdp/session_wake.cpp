/*
 * Wraps an eventfd: each wake adds one to its counter and one clear takes the whole count, so
 * several wakes before a clear count as one.
 */
#include "rdp/session_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace rdp {

SessionWake::SessionWake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SessionWake::~SessionWake() {
    if (fd_ >= 0) close(fd_);
}

void SessionWake::wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = write(fd_, &one, sizeof one);
}

void SessionWake::clear() const {
    uint64_t count = 0;
    // Nonblocking, so clearing with no wake pending returns at once.
    [[maybe_unused]] const auto read_bytes = read(fd_, &count, sizeof count);
}

}  // namespace rdp
