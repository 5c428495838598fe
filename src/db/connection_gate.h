#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

struct sqlite3;

namespace db {

// What the store's connection may still do while the program ends, as another thread decides:
// wait for another program's lock (up to common::BUSY_TIMEOUT, as SQLite's own busy time-out
// does), and write. It is the connection's busy handler, commit and rollback hooks and
// statement-end trace, installed for the connection's life; the gate outlives the connection.
class ConnectionGate {
public:
    explicit ConnectionGate(sqlite3 *connection);
    ConnectionGate(const ConnectionGate &) = delete;
    ConnectionGate &operator=(const ConnectionGate &) = delete;

    // From now on no statement waits for another program's lock: one waiting gives up at once,
    // and every later one that finds the store held fails at once, as busy. Any thread.
    void end_waits();
    // end_waits, and from now on every commit is refused (SQLite rolls it back), so nothing more
    // is written; a commit already under way ends as it would have (on a slow disk, seconds
    // later). True when one is under way, so that what it writes may still reach the file. Any
    // thread.
    bool end_writes();

private:
    static int on_busy(void *gate, int attempt);
    static int on_commit(void *gate);
    // A commit is over once its statement has ended (SQLite's profile trace comes after the
    // commit) or it was rolled back.
    static void on_rollback(void *gate);
    static int on_statement_end(unsigned kind, void *gate, void *statement, void *elapsed);
    void commit_over();

    std::mutex mutex_;
    std::condition_variable waits_ended_signal_;
    bool waits_ended_ = false;
    bool writes_ended_ = false;
    bool committing_ = false;  // a commit is under way
    // When the lock attempt now waiting began; only the thread that uses the connection reads it.
    std::chrono::steady_clock::time_point wait_began_;
};

}  // namespace db
