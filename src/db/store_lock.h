#pragma once

#include <filesystem>

#include "db/open_error.h"

namespace db {

inline constexpr const char *STORE_LOCK_FILE_NAME = "rdp_state.db.lock";

// One running copy of the program per store: an exclusive lock on "rdp_state.db.lock" in the
// data directory, held for the life of this object (the program's life). The descriptor is
// closed on exec, so child processes never hold it.
class StoreLock {
public:
    // Creates the data directory when missing. Fails when another process holds the lock, or
    // when the lock file can be neither created nor opened; on a read-only file system without
    // a lock file nobody can write the store, so no lock is needed and none is held. A lock held
    // elsewhere is refused as AnotherCopy.
    static common::Result<StoreLock, OpenError> acquire();
    static common::Result<StoreLock, OpenError> acquire_in(const std::filesystem::path &directory);

    StoreLock(StoreLock &&other) noexcept;
    StoreLock &operator=(StoreLock &&other) noexcept;
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    ~StoreLock();

    bool held() const { return fd_ >= 0; }

private:
    explicit StoreLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace db
