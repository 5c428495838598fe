#pragma once

#include "app/sessions/x_selection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The CLIPBOARD selection of an X display read on a thread of its own, one request at a time: a
// newer request, or a cancel, gives up the one in progress. While it has nothing to read, the
// thread ends the transfers it gave up, so that their owners go on serving other programs.
namespace app::sessions {

class SelectionFetcher {
public:
    using Done = std::function<void(SelectionText)>;

    // Reads from `display` texts of at most `limit` bytes; an owner whose window was not found is
    // waited for at most `step` at a time, and a text too large is answered as `too_large` says
    // (SelectionReader::read).
    SelectionFetcher(std::string display, size_t limit, std::chrono::milliseconds step,
                     TooLargeAnswer too_large = TooLargeAnswer::AtOnce);
    ~SelectionFetcher();
    SelectionFetcher(const SelectionFetcher &) = delete;
    SelectionFetcher &operator=(const SelectionFetcher &) = delete;

    // Reads the selection; `done` runs on the fetcher's thread with what was read. A request that
    // a newer one or cancel() replaced before its read ended is not answered.
    void fetch(Done done);
    void cancel();

private:
    void run();

    const std::string display_;
    const size_t limit_;
    const std::chrono::milliseconds step_;
    const TooLargeAnswer too_large_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Done> waiting_;  // a request not yet started
    uint64_t requests_ = 0;        // counts fetches and cancels
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    std::thread thread_;  // started by the first request
};

}  // namespace app::sessions
