#pragma once

#include <chrono>

namespace peers {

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
