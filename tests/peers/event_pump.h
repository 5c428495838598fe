#pragma once

#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace peers {

// Runs the Qt event loop until `done()` holds or `limit` has passed; whether it holds.
template <class F>
bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace peers
