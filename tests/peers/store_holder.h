#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "peers/process.h"

namespace peers {

// Another program that holds a store file: SQLite's own shell (sqlite3) in a transaction of its
// own, as a database browser keeps one. An exclusive one keeps the program's reads and writes
// waiting; a reader's open one keeps only its writes waiting.
enum class Holder { Exclusive, Reader };

class StoreHolder {
public:
    // Starts the shell and waits until it holds `file`; throws when it does not within half a
    // minute. It lets go by itself after `hold`, or when this object goes.
    StoreHolder(const std::filesystem::path &file, Holder holder,
                std::chrono::milliseconds hold = std::chrono::hours(1));
    // The other program lets go: it ends, and its locks go with it.
    ~StoreHolder() = default;
    StoreHolder(const StoreHolder &) = delete;
    StoreHolder &operator=(const StoreHolder &) = delete;

private:
    TempDir output_;
    std::unique_ptr<Process> shell_;
};

}  // namespace peers
