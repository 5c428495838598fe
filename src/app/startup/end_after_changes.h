#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "common/sqlite_file.h"
#include "db/database.h"

class MainWindow;

namespace app::startup {

// How long an end (a signal of the desktop session, the window's close) waits for the changes on
// their way to the store: as long as the store waits for another program's lock, and half a
// second, so that the whole end keeps within 6 s unless a commit is under way then.
inline constexpr std::chrono::milliseconds CHANGES_WAIT_AT_END =
    common::BUSY_TIMEOUT + std::chrono::milliseconds(500);
// After that the store writes nothing more; how long the changes still under way then have to
// end, which they do at once unless something other than the store holds them up.
inline constexpr std::chrono::milliseconds OUTCOMES_WAIT_AT_END{250};

// How the changes an end waited for came out.
struct ChangesEnded {
    bool all_stored = true;  // the store took every one of them
    bool in_time = true;     // they all ended within CHANGES_WAIT_AT_END: the store still takes writes
};

// Runs `end` on the UI thread once the user's changes on their way to the store have ended, or
// CHANGES_WAIT_AT_END has passed; at once when none is under way. At that bound the store takes
// no more writes (db::SharedStore::end_writes): those queued are dropped and the one running
// ends at once, unless its commit had begun: on a slow disk that one may take seconds more, and
// the end waits for it. Each change not stored is logged, only once it can no longer be stored,
// and one stored after the bound is logged as saved.
void end_after_changes(MainWindow &window, std::weak_ptr<db::SharedStore> store,
                       std::function<void(ChangesEnded)> end);

// The window's close waits as the end on a signal does (end_after_changes), held to the same
// bound; it closes then, unless every change ended within the bound and one of them was not
// stored: its failure shows, and the window stays for the user to close again.
void wait_for_changes_at_close(MainWindow &window, std::weak_ptr<db::SharedStore> store);

}  // namespace app::startup
