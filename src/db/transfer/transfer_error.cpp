/*
 * Turns a TransferError into one line of text for the user. The kind picks the sentence, and the
 * sentence takes in only what that kind carries: the version, the detail, or the bound with its
 * reach. Neither switch has a default, so a compiler that warns about unhandled enumerators points
 * here when a new one is added.
 */
#include "db/transfer/transfer_error.h"

#include "db/transfer/backup.h"

namespace db::transfer {
namespace {

// Both byte bounds quote MAX_BACKUP_BYTES, so only the wording tells a plain file from an
// encrypted one.
std::string bound_text(BackupBound bound, uint64_t reach) {
    switch (bound) {
        case BackupBound::Entries:
            return std::to_string(reach) + " entries (at most " + std::to_string(MAX_BACKUP_ITEMS) + ")";
        case BackupBound::Depth:
            return "folders nested " + std::to_string(reach) + " levels deep (at most " +
                   std::to_string(MAX_BACKUP_DEPTH) + ")";
        case BackupBound::PlainBytes:
            return "a plain file of " + std::to_string(reach) + " bytes (at most " +
                   std::to_string(MAX_BACKUP_BYTES) + ")";
        case BackupBound::EncryptedBytes:
            return "an encrypted file of " + std::to_string(reach) + " bytes (at most " +
                   std::to_string(MAX_BACKUP_BYTES) + ")";
    }
    // Reached only with a value outside the enumerators, since each case returns.
    return {};
}

}  // namespace

std::string TransferError::display_text() const {
    switch (kind_) {
        case Kind::NotABackup:
            return "not a Quintaris backup file";
        case Kind::NewerVersion:
            return "this backup was made by a newer version of Quintaris (format " +
                   std::to_string(version_) + ")";
        case Kind::InvalidBackup:
            return "backup is invalid: " + detail_;
        case Kind::EncryptionError:
            return "encrypted backup error: " + detail_;
        case Kind::StoreError:
            return "database error: " + detail_;
        case Kind::BeyondBounds:
            return "more than a backup file holds: " + bound_text(bound_, reach_);
    }
    return {};
}

}  // namespace db::transfer
