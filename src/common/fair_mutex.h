#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace common {

// A mutex taken in the order of asking: a thread that releases it and asks again at once queues
// behind the threads already waiting, where a plain mutex usually goes back to the thread that
// never stopped running. Use it where one thread takes a lock over and over and another must not
// wait for the whole run.
class FairMutex {
public:
    void lock() {
        std::unique_lock guard(state_);
        const std::uint64_t ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }
    // Wakes the waiters before it lets go of its state: once it has, the next owner may already
    // be done with the mutex and destroy it.
    void unlock() {
        std::lock_guard guard(state_);
        ++serving_;
        turn_.notify_all();
    }
    // Threads asking for the lock, the holder included.
    std::uint64_t queued() {
        std::lock_guard guard(state_);
        return next_ - serving_;
    }

private:
    std::mutex state_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
};

}  // namespace common
