#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

#include "common/result.h"

// Opening SQLite files of this program: checking, quarantining and connection settings.
namespace common {

// How long a statement waits for another connection's lock before it fails as busy.
inline constexpr std::chrono::milliseconds BUSY_TIMEOUT{5000};

// The outcome of checking one SQLite file before it is opened.
struct FileCheck {
    enum class Kind {
        Healthy,           // missing (a new file will be created) or integrity_check says "ok"
        Quarantined,       // damaged; moved to `quarantine_path`
        QuarantineFailed,  // damaged; the move failed (`error`), the file stays in place
        Unusable,          // could not be checked (busy, locked, permission, I/O): left alone
    };
    Kind kind = Kind::Healthy;
    std::string reason;  // why the file counts as damaged
    std::filesystem::path quarantine_path;
    std::string error;  // the move's error, or why the file could not be checked
    bool busy = false;  // Unusable because another connection kept the file locked
};

// Runs "PRAGMA integrity_check" on an existing file. Only real damage (a text other than "ok",
// SQLITE_CORRUPT, SQLITE_NOTADB) moves the file to "<name>.corrupt-<unix seconds>".
FileCheck quarantine_if_corrupt(const std::filesystem::path &path);

// Opens read-write (created when missing) with the busy time-out, extended result codes and
// foreign keys on for the life of the connection; the file is made readable by its owner only.
common::Result<std::unique_ptr<SQLite::Database>> open_connection(const std::filesystem::path &path);

}  // namespace common
