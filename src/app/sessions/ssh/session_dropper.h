#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ssh/session.h"

namespace app::ssh_session {

// Ends sessions away from the UI thread: each one is dropped on a short-lived thread of its own
// (ending a child takes up to about 600 ms). The destructor waits for all of them.
class SessionDropper {
public:
    SessionDropper() = default;
    ~SessionDropper();
    SessionDropper(const SessionDropper &) = delete;
    SessionDropper &operator=(const SessionDropper &) = delete;

    void drop(std::unique_ptr<ssh::session::SshSession> session);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void join_finished();

    std::mutex mutex_;
    std::vector<Worker> workers_;
};

}  // namespace app::ssh_session
