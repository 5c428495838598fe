#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace common {

// One thread that runs submitted jobs one after the other, in the order they were submitted.
// The thread starts with the first job. Destruction runs every job still queued, then joins, so
// a job must not own the worker (its last reference would then end on the worker's own thread).
class SerialWorker {
public:
    explicit SerialWorker(std::string name) : name_(std::move(name)) {}
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    // Queues `job`; an exception it throws is logged and the next job runs.
    void submit(std::function<void()> job);
    // Drops the jobs that have not started, here on the calling thread; the one running goes on.
    void drop_queued();

private:
    void run();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace common
