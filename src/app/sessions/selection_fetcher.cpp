/*
 * Runs clipboard reads on one worker thread, started by the first fetch. The mutex guards a single
 * waiting request and a counter that tells the worker whether its read has been replaced, while
 * the atomic cancel flag interrupts a read in progress.
 */
#include "app/sessions/selection_fetcher.h"

#include <memory>

namespace app::sessions {

SelectionFetcher::SelectionFetcher(std::string display, size_t limit, std::chrono::milliseconds step,
                                   TooLargeAnswer too_large)
    : display_(std::move(display)), limit_(limit), step_(step), too_large_(too_large) {}

// Does not change the counter, so a read in progress is cut short but still answered, and its
// `done` may run while the join waits.
SelectionFetcher::~SelectionFetcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        cancel_.store(true);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SelectionFetcher::fetch(Done done) {
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        waiting_ = std::move(done);
        cancel_.store(true);
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void SelectionFetcher::cancel() {
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        waiting_.reset();
        cancel_.store(true);
    }
    wake_.notify_all();
}

void SelectionFetcher::run() {
    const std::unique_ptr<SelectionReader> reader = SelectionReader::open(display_);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (waiting_) {
            Done done = std::move(*waiting_);
            waiting_.reset();
            const uint64_t request = requests_;
            // Cleared under the lock, so it cannot wipe out the cancel of a later fetch.
            cancel_.store(false);
            lock.unlock();
            SelectionText read = reader ? reader->read(limit_, step_, cancel_, too_large_) : SelectionText{};
            lock.lock();
            // If a read starts at count 1 and cancel() makes it 2, the result is dropped.
            if (request != requests_) continue;  // replaced meanwhile
            // Answered without the lock: `done` may take its owner's locks, which are held while
            // asking for a fetch.
            lock.unlock();
            done(std::move(read));
            lock.lock();
        } else if (reader && reader->ending()) {
            cancel_.store(false);
            lock.unlock();
            reader->finish_ending(step_, cancel_);
            lock.lock();
        } else {
            wake_.wait(lock, [&] { return stopping_ || waiting_; });
        }
    }
}

}  // namespace app::sessions
