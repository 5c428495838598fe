#pragma once

#include <chrono>
#include <filesystem>

#include "common/unique_fd.h"
#include "db/open_error.h"

namespace db {

// The lock file that earlier versions of the program locked alone.
inline constexpr const char *STORE_LOCK_FILE_NAME = "rdp_state.db.lock";

// How long a start waits for another copy to let go of the store before it refuses: a copy that
// is ending lets go within a few seconds (its secret service is given 2 s), while a start that
// finds a copy still running should say so soon.
inline constexpr std::chrono::seconds ENDING_COPY_WAIT{5};

// One running copy of the program per store: an exclusive lock on the data directory itself,
// which holds the store, so that no file deleted in it lets a second copy in (the directory goes
// only with the store inside it). "rdp_state.db.lock" is locked too, which keeps out the copies
// of earlier versions that lock that file alone. Both are flock locks, which SQLite's own record
// locks on the store file neither take nor drop. They are held for the life of this object (the
// program's life), on descriptors closed on exec, so child processes never hold them.
class StoreLock {
public:
    // Creates the data directory when missing and takes both locks, waiting up to `wait` while
    // another process holds one. Fails when another process still holds one then (AnotherCopy),
    // or when the directory or the lock file can be neither opened nor locked. On a read-only file
    // system without the lock file only the directory is locked.
    static common::Result<StoreLock, OpenError> acquire();  // the data directory, ENDING_COPY_WAIT
    static common::Result<StoreLock, OpenError> acquire_in(const std::filesystem::path &directory,
                                                           std::chrono::milliseconds wait = {});

    // How long acquiring waited for another process to let go.
    std::chrono::milliseconds waited() const { return waited_; }

    // This copy is ending (its window has gone, or the desktop session ends it): a copy that
    // starts meanwhile and still finds the store held after its wait refuses as
    // AnotherCopyEnding, not as a copy that runs on. Said in the lock file, which a start
    // empties; nothing is said on a read-only file system.
    void mark_ending();

private:
    StoreLock() = default;
    common::UniqueFd directory_;
    common::UniqueFd file_;
    std::chrono::milliseconds waited_{0};
};

}  // namespace db
