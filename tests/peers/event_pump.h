#pragma once

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "peers/wait.h"

namespace peers {

// Runs the Qt event loop until `done()` holds or `limit` has passed; whether it held.
template <class F>
bool pump_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return wait_until(std::move(done), limit, [] {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
}

}  // namespace peers
