#pragma once

#include <chrono>

namespace peers {

// A bound a test sets on how quickly the program does something (a stop taking effect), for the
// build it runs in: a sanitized program runs several times slower, under ThreadSanitizer most, and
// more so on a machine busy with other work. A wait for a state that merely has to come takes a
// generous bound of its own instead.
constexpr std::chrono::milliseconds scaled_for_sanitizers(std::chrono::milliseconds bound) {
#if defined(__SANITIZE_THREAD__)
    return bound * 5;
#elif defined(__SANITIZE_ADDRESS__)
    return bound * 2;
#else
    return bound;
#endif
}

// Runs `step` until `done()` holds or `limit` has passed; whether it held. `done` is asked once
// per round, so it may act as well as look (type a key and see whether it was taken).
template <class F, class Step>
bool wait_until(F done, std::chrono::milliseconds limit, Step step) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        step();
    }
}

}  // namespace peers
