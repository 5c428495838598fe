/*
 * Runs queued jobs on one lazily started thread; the mutex guards the queue, the stop flag and the
 * thread's start.
 */
#include "common/serial_worker.h"

#include <pthread.h>

#include "common/logged_job.h"

namespace common {

SerialWorker::~SerialWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialWorker::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Checked under the lock, so concurrent first submits start one thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    ready_.notify_one();
}

void SerialWorker::drop_queued() {
    std::deque<std::function<void()>> dropped;  // let go of after the lock, with what they hold
    std::lock_guard lock(mutex_);
    dropped.swap(jobs_);
}

void SerialWorker::run() {
    // Linux refuses thread names over 15 bytes.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Waking to an empty queue means stopping; until then, queued jobs still run.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked, so a job may itself call submit.
        run_logged(name_, job);
    }
}

}  // namespace common
