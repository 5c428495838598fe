/*
 * Gives each job its own thread and an entry in a shared list, guarded by one mutex together with
 * the count of running jobs. A finishing thread only marks its entry, since it cannot join itself;
 * the next start() or the destructor joins it. Joins happen with the mutex released, because a job
 * needs that mutex to report its end.
 */
#include "common/job_threads.h"

#include <pthread.h>

#include <memory>
#include <system_error>

#include "common/logged_job.h"

namespace common {

JobThreads::~JobThreads() {
    stop_.request_stop();
    // A job being joined may start another, so the list is emptied again until a pass finds
    // nothing in it.
    for (;;) {
        std::list<Job> jobs;
        {
            std::lock_guard lock(mutex_);
            // Swapping moves no list node, so the entry reference each running thread holds stays
            // valid.
            jobs.swap(jobs_);
        }
        if (jobs.empty()) return;
        for (Job &job : jobs) job.thread.join();
    }
}

void JobThreads::start(std::string name, std::function<void()> job) {
    join_finished();
    // Shared, so that the job is still here to run when no thread starts.
    auto shared = std::make_shared<std::function<void()>>(std::move(job));
    // Held until the thread handle is stored, so that a very short job cannot mark its entry done,
    // and have it joined, before there is a handle to join.
    std::unique_lock lock(mutex_);
    Job &entry = jobs_.emplace_back();
    ++running_;
    try {
        // The thread marks its own entry done; the list keeps entries in place until joined.
        entry.thread = std::thread([this, &entry, name, shared] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            run_logged(name, *shared);
            std::lock_guard done(mutex_);
            entry.done = true;
            --running_;
            finished_.notify_all();
        });
    } catch (const std::system_error &) {
        // The lock has been held since the entry was added, so the last one is still this job's.
        jobs_.pop_back();
        --running_;
        // The job may take long or call start() itself, and either would block on a held mutex.
        lock.unlock();
        run_logged(name, *shared);
    }
}

bool JobThreads::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return finished_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

void JobThreads::join_finished() {
    std::list<Job> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            // Taken before the splice, which moves the node to the other list, where stepping on
            // from it would leave jobs_.
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), jobs_, it);
            it = next;
        }
    }
    for (Job &job : finished) job.thread.join();
}

}  // namespace common
