#include "app/sessions/ssh/session_dropper.h"

#include <pthread.h>

#include <system_error>

namespace app::ssh_session {

SessionDropper::~SessionDropper() {
    std::lock_guard lock(mutex_);
    for (auto &worker : workers_) worker.thread.join();
}

void SessionDropper::drop(std::unique_ptr<ssh::session::SshSession> session) {
    if (!session) return;
    join_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread takes the session only once it runs, so a thread that cannot start leaves it here.
    auto owned = std::make_shared<std::unique_ptr<ssh::session::SshSession>>(std::move(session));
    try {
        std::thread thread([owned, done] {
            pthread_setname_np(pthread_self(), "ssh-drop");
            owned->reset();
            done->store(true);
        });
        std::lock_guard lock(mutex_);
        workers_.push_back({std::move(thread), std::move(done)});
    } catch (const std::system_error &) {
        // No thread to be had: end it here, which may take the ~600 ms the thread would have.
        owned->reset();
    }
}

void SessionDropper::join_finished() {
    std::lock_guard lock(mutex_);
    std::erase_if(workers_, [](Worker &worker) {
        if (!worker.done->load()) return false;
        worker.thread.join();
        return true;
    });
}

}  // namespace app::ssh_session
