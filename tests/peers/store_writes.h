#pragma once

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "db/database.h"

namespace peers {

// Waits until the store's writer thread, and then its secrets thread, have run every job given
// to them so far (at most `timeout`), then runs the closures those jobs posted to the event loop.
// False on time-out.
inline bool finish_store_writes(db::SharedStore &store,
                                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    store.write([done](db::SharedStore &shared) { shared.write_secret([done] { *done = true; }); });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!*done && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCoreApplication::processEvents();
    return *done;
}

}  // namespace peers
