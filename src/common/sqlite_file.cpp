#include "common/sqlite_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <system_error>

#include "common/move_aside.h"
#include "common/private_files.h"

namespace common {
namespace {

bool is_damage(int code) {
    int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// The integrity verdict: with `damaged`, why the file counts as damaged; without it, why the
// file could not be checked, or nothing when it is healthy.
struct Verdict {
    bool damaged = false;
    std::string text;
    bool busy = false;
};

bool is_busy(int code) {
    int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

Verdict integrity_verdict(const std::filesystem::path &path) {
    sqlite3 *handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        int code = handle ? sqlite3_extended_errcode(handle) : rc;
        sqlite3_close(handle);
        return {is_damage(code), "could not open the file as a database: " + message};
    }
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, int(BUSY_TIMEOUT.count()));

    Verdict verdict;
    sqlite3_stmt *statement = nullptr;
    rc = sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_TEXT) {
        std::string text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        if (text != "ok") verdict = {true, text};
    } else if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
        verdict = {true, "could not run integrity_check: no text result"};
    } else {
        int code = sqlite3_extended_errcode(handle);
        verdict = {is_damage(code), std::string("could not run integrity_check: ") + sqlite3_errmsg(handle),
                   is_busy(code)};
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return verdict;
}

}  // namespace

FileCheck quarantine_if_corrupt(const std::filesystem::path &path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) || ec) return {};

    Verdict verdict = integrity_verdict(path);
    if (!verdict.damaged) {
        if (verdict.text.empty()) return {};
        return {FileCheck::Kind::Unusable, {}, {}, verdict.text, verdict.busy};
    }

    FileCheck check;
    check.reason = verdict.text;
    check.quarantine_path = common::quarantine_path_for(path);
    if (std::error_code moved = common::move_aside(path, check.quarantine_path)) {
        check.kind = FileCheck::Kind::QuarantineFailed;
        check.error = moved.message();
    } else {
        check.kind = FileCheck::Kind::Quarantined;
    }
    return check;
}

Result<std::unique_ptr<SQLite::Database>> open_connection(const std::filesystem::path &path) {
    // A new file is made here, readable by its user only, before SQLite would make it with its
    // own mode (0644 less the umask); an empty file is a new database to SQLite, and its
    // journals take the file's mode.
    if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    try {
        auto connection = std::make_unique<SQLite::Database>(
            path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
            int(BUSY_TIMEOUT.count()));
        sqlite3_extended_result_codes(connection->getHandle(), 1);
        connection->exec("PRAGMA foreign_keys=ON");
        // SQLite creates files readable by everyone; its journals take the file's own mode.
        (void)common::make_private(path);
        return connection;
    } catch (const std::exception &error) {
        return Error(error.what());
    }
}

}  // namespace common
