#include "db/connection_gate.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>

#include "common/sqlite_file.h"

namespace db {
namespace {

using namespace std::chrono_literals;

// The pauses between the tries of one lock, as SQLite's own busy time-out makes them: short
// at first, then a tenth of a second.
constexpr std::array<std::chrono::milliseconds, 12> PAUSES{1ms,  2ms,  5ms,  10ms, 15ms, 20ms,
                                                           25ms, 25ms, 25ms, 50ms, 50ms, 100ms};

}  // namespace

ConnectionGate::ConnectionGate(sqlite3 *connection) {
    sqlite3_busy_handler(connection, &ConnectionGate::on_busy, this);
    sqlite3_commit_hook(connection, &ConnectionGate::on_commit, this);
    sqlite3_rollback_hook(connection, &ConnectionGate::on_rollback, this);
    sqlite3_trace_v2(connection, SQLITE_TRACE_PROFILE, &ConnectionGate::on_statement_end, this);
}

void ConnectionGate::end_waits() {
    {
        std::lock_guard lock(mutex_);
        waits_ended_ = true;
    }
    waits_ended_signal_.notify_all();
}

bool ConnectionGate::end_writes() {
    bool committing = false;
    {
        std::lock_guard lock(mutex_);
        writes_ended_ = true;
        committing = committing_;
    }
    end_waits();
    return committing;
}

void ConnectionGate::commit_over() {
    std::lock_guard lock(mutex_);
    committing_ = false;
}

void ConnectionGate::on_rollback(void *opaque) { static_cast<ConnectionGate *>(opaque)->commit_over(); }

int ConnectionGate::on_statement_end(unsigned, void *opaque, void *, void *) {
    static_cast<ConnectionGate *>(opaque)->commit_over();
    return 0;
}

// SQLite's busy handler: non-zero to try the lock again, 0 to fail the statement as busy.
int ConnectionGate::on_busy(void *opaque, int attempt) {
    auto &gate = *static_cast<ConnectionGate *>(opaque);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0) gate.wait_began_ = now;
    const auto left = common::BUSY_TIMEOUT - (now - gate.wait_began_);
    if (left <= 0ms) return 0;
    const auto pause = std::min<std::chrono::steady_clock::duration>(
        PAUSES[std::min<size_t>(size_t(attempt), PAUSES.size() - 1)], left);
    std::unique_lock lock(gate.mutex_);
    gate.waits_ended_signal_.wait_for(lock, pause, [&] { return gate.waits_ended_; });
    return gate.waits_ended_ ? 0 : 1;
}

// SQLite's commit hook: non-zero turns the commit into a rollback.
int ConnectionGate::on_commit(void *opaque) {
    auto &gate = *static_cast<ConnectionGate *>(opaque);
    std::lock_guard lock(gate.mutex_);
    if (gate.writes_ended_) return 1;
    gate.committing_ = true;
    return 0;
}

}  // namespace db
