#pragma once

#include <memory>

#include "common/job_threads.h"
#include "ssh/session.h"

namespace app::sessions::ssh {

// Ends sessions away from the UI thread: each one is dropped on a short-lived thread of its own
// (ending a child takes up to about 600 ms). The destructor waits for all of them.
class SessionDropper {
public:
    void drop(std::unique_ptr<::ssh::session::SshSession> session);

private:
    common::JobThreads threads_;
};

}  // namespace app::sessions::ssh
