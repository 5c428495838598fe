/*
 * Opens the store and shares it out. A full open runs in a fixed order: the data directory, the
 * damage check, the connection, the schema steps, the store's identity, and only then the Database
 * object, whose constructor puts the ConnectionGate on the connection. A step that fails ends the
 * open with an OpenError, which carries the kind of refusal beside the message. SharedStore takes
 * over a finished Database and may queue the take-over of older passwords on its secrets thread.
 */
#include "db/database.h"

#include <system_error>

#include "common/log.h"
#include "common/paths.h"
#include "common/private_files.h"
#include "common/sqlite_file.h"
#include "db/identity.h"
#include "db/legacy_passwords.h"
#include "db/schema.h"

#include <sqlite3.h>

namespace db {
namespace {

// A schema step that failed, with what stopped it.
OpenError migration_refusal(const DbError &error) {
    // An extended SQLite code keeps its primary code in the low eight bits: 517
    // (SQLITE_BUSY_SNAPSHOT) & 0xff is 5, SQLITE_BUSY, so the extended forms count as busy too.
    const int primary = error.code & 0xff;
    const bool busy =
        error.kind == DbError::Kind::Sqlite && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
    return OpenError(error.to_error(), error.kind == DbError::Kind::NewerSchema ? OpenRefusal::NewerSchema
                                       : busy ? OpenRefusal::HeldByAnotherProgram
                                              : OpenRefusal::Unopenable);
}

// Logs what the check did; a file that could not be checked fails the open.
common::Result<void> report_check(const std::filesystem::path &path, const common::FileCheck &check) {
    auto log = common::log::get("db");
    switch (check.kind) {
        case common::FileCheck::Kind::Healthy:
            break;
        case common::FileCheck::Kind::Quarantined:
            log->error(
                "Database at {} appears corrupt ({}) — quarantined to {} and a fresh database will be "
                "created. Saved servers and settings from before this point are lost; the quarantined "
                "file is preserved on disk and can still be inspected or attached to a bug report.",
                path.string(), check.reason, check.quarantine_path.string());
            break;
        // Not an error here: the open goes on with the file still in place, and a later step
        // reports the failure if the file cannot be used.
        case common::FileCheck::Kind::QuarantineFailed:
            log->error(
                "Database at {} appears corrupt ({}) but could not be quarantined ({}) — startup will "
                "likely fail with a corruption error.",
                path.string(), check.reason, check.error);
            break;
        case common::FileCheck::Kind::Unusable:
            return common::Error(check.error);
    }
    return {};
}

}  // namespace

// The handle must be read before the connection is moved from; that holds because gate_ is
// declared, and so initialised, before connection_.
Database::Database(std::unique_ptr<SQLite::Database> connection)
    : gate_(std::make_unique<ConnectionGate>(connection->getHandle())), connection_(std::move(connection)) {}

common::Result<Database, OpenError> Database::open() {
    auto directory = common::paths::data_dir();
    if (!directory) return OpenError(common::Error("Failed to determine secure system directories"));
    // A directory already there on a read-only file system still serves a read-only store.
    std::error_code ec = common::create_private_directory(*directory);
    if (ec && ec != std::errc::read_only_file_system)
        return OpenError(common::Error(ec.message()).context("Failed to create app data directory"));

    const std::filesystem::path path = *directory / STORE_FILE_NAME;
    const std::string open_context = "Failed to open the database at " + path.string();
    const common::FileCheck check = common::quarantine_if_corrupt(path);
    if (auto checked = report_check(path, check); !checked)
        return OpenError(std::move(checked).error().context(open_context),
                         check.busy ? OpenRefusal::HeldByAnotherProgram : OpenRefusal::Unopenable);

    auto connection = common::open_connection(path);
    if (!connection) return OpenError(std::move(connection).error().context(open_context));
    if (auto migrated = run_migrations(**connection); !migrated) return migration_refusal(migrated.error());
    std::string store_id = establish_identity(**connection);
    // The gate's hooks are installed only here, so the schema steps and the identity above run
    // without them.
    Database database(std::move(*connection));
    database.store_id_ = std::move(store_id);
    if (check.kind == common::FileCheck::Kind::Quarantined) database.moved_aside_to_ = check.quarantine_path;
    return database;
}

common::Result<Database> Database::open_existing_read_only() {
    auto directory = common::paths::data_dir();
    if (!directory) return common::Error("Failed to determine secure system directories");
    try {
        // The constructor's gate installs its own busy handler, which replaces the time-out given
        // here and waits up to the same BUSY_TIMEOUT. The store id is left empty.
        return Database(std::make_unique<SQLite::Database>((*directory / STORE_FILE_NAME).string(),
                                                           SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX,
                                                           int(common::BUSY_TIMEOUT.count())));
    } catch (const std::exception &error) {
        return common::Error(error.what());
    }
}

// store_id reads the member db, declared and so initialised before it; the parameter has been
// moved from by then.
SharedStore::SharedStore(Database database) : db(std::move(database)), store_id(db.store_id()) {
    if (!store_id.empty() && db.legacy_passwords_pending())
        write_secret([this] { adopt_legacy_passwords(*this); });
}

}  // namespace db
