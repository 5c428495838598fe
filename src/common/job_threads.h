#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace common {

// Runs jobs away from the calling thread, each on a short-lived thread of its own, so that a job
// that waits (on a busy store, a slow secret service, a file system) holds up no other. The owner
// ends them: destruction asks them to stop (stop_token()) and waits for every job it started, so
// no job outlives what its owner gave it. A job is never interrupted; one that waits on its
// owner's thread ends that wait when a stop is asked for, and one that waits on a peer ends
// with the peer's own time-out or cancellation.
class JobThreads {
public:
    JobThreads() = default;
    ~JobThreads();
    JobThreads(const JobThreads &) = delete;
    JobThreads &operator=(const JobThreads &) = delete;

    // Starts `job` on a thread named `name` (at most 15 characters are kept); an exception it
    // throws is logged under that name. Without a thread to be had, the job runs here.
    void start(std::string name, std::function<void()> job);

    // Set once the owner is going: a job that waits on the owner's thread gives up, and one
    // whose outcome nobody waits for any more ends without doing more.
    std::stop_token stop_token() const { return stop_.get_token(); }
    // Sets the stop token ahead of destruction, once what the jobs work for has gone.
    void request_stop() { stop_.request_stop(); }

    // Waits until no job runs or `deadline` has passed; whether none runs.
    bool wait_until(std::chrono::steady_clock::time_point deadline);

private:
    struct Job {
        std::thread thread;
        bool done = false;
    };
    void join_finished();

    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::list<Job> jobs_;
    size_t running_ = 0;
};

}  // namespace common
