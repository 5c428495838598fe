#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "common/sqlite_file.h"
#include "db/database.h"

class MainWindow;

namespace app::startup {

// How long an end that no one is there to see (a signal of the desktop session) waits for the
// changes on their way to the store: as long as the store waits for another program's lock, and
// a second.
inline constexpr std::chrono::milliseconds CHANGES_WAIT_AT_END =
    common::BUSY_TIMEOUT + std::chrono::seconds(1);

// Runs `end` on the UI thread once the user's changes on their way to the store have ended, or
// CHANGES_WAIT_AT_END has passed; at once when none is under way. Each change not stored by then
// is logged; the store's writes still queued then are dropped, so that the end comes in time.
void end_after_changes(MainWindow &window, std::weak_ptr<db::SharedStore> store, std::function<void()> end);

}  // namespace app::startup
