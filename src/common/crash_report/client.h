#pragma once

#include <nlohmann/json.hpp>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/crash_report/dsn.h"
#include "common/crash_report/event.h"

namespace common::crash_report {

struct ClientOptions {
    Dsn dsn;
    std::string release;
    size_t max_breadcrumbs = 100;
    size_t max_queued = 100;
    std::string ca_file;  // empty: the system's certificate store
};

// One running crash-report client: a breadcrumb ring, a queue of envelopes and the sender
// thread that posts them. Every event passes the scrubber on the thread that captures it.
class Client {
public:
    static std::shared_ptr<Client> start(ClientOptions options);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    const ClientOptions &options() const { return options_; }

    // Keeps the newest max_breadcrumbs; they go with every later event.
    void add_breadcrumb(Breadcrumb crumb);
    // Queues an event (dropped when the queue is full or the client is closing). Returns its
    // ticket for wait_sent, 0 when dropped.
    std::uint64_t capture(nlohmann::json event);
    // Waits until the event with this ticket has been handled or the time-out has passed.
    bool wait_sent(std::uint64_t ticket, std::chrono::milliseconds timeout);
    // Sends what is queued, then stops the sender thread; waits at most `timeout` in all.
    // Whatever is still unsent then is dropped and the thread ends on its own shortly after.
    void close(std::chrono::milliseconds timeout);

    // Takes fatal-signal reports on the sender thread from now on, or stops taking them.
    void receive_signals(bool active);
    bool on_sender_thread() const;

private:
    struct Shared;
    explicit Client(ClientOptions options);
    static void run(std::shared_ptr<Shared> shared, ClientOptions options);

    ClientOptions options_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace common::crash_report
