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
// half a second, so that the whole end keeps within 6 s unless a commit is under way then.
inline constexpr std::chrono::milliseconds CHANGES_WAIT_AT_END =
    common::BUSY_TIMEOUT + std::chrono::milliseconds(500);
// After that the store writes nothing more; how long the changes still under way then have to
// end, which they do at once unless something other than the store holds them up.
inline constexpr std::chrono::milliseconds OUTCOMES_WAIT_AT_END{250};

// Runs `end` on the UI thread once the user's changes on their way to the store have ended, or
// CHANGES_WAIT_AT_END has passed; at once when none is under way. At that bound the store takes
// no more writes (db::SharedStore::end_writes): those queued are dropped and the one running
// ends at once, unless its commit had begun: on a slow disk that one may take seconds more, and
// the end waits for it. Each change not stored is logged, only once it can no longer be stored,
// and one stored after the bound is logged as saved.
void end_after_changes(MainWindow &window, std::weak_ptr<db::SharedStore> store, std::function<void()> end);

}  // namespace app::startup
