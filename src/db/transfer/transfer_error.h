#pragma once

#include "common/result.h"
#include "db/error.h"

#include <cstdint>
#include <string>

namespace db::transfer {

// The bounds of what one backup file holds: entries, folder nesting, and the bytes of the plain
// and of the encrypted file, each measured by itself.
enum class BackupBound { Entries, Depth, PlainBytes, EncryptedBytes };

// The failure of any backup operation.
class TransferError {
public:
    enum class Kind { NotABackup, NewerVersion, InvalidBackup, EncryptionError, StoreError, BeyondBounds };

    static TransferError not_a_backup() { return TransferError(Kind::NotABackup, 0, {}); }
    static TransferError newer_version(uint32_t version) {
        return TransferError(Kind::NewerVersion, version, {});
    }
    static TransferError invalid_backup(std::string reason) {
        return TransferError(Kind::InvalidBackup, 0, std::move(reason));
    }
    static TransferError encryption(std::string reason) {
        return TransferError(Kind::EncryptionError, 0, std::move(reason));
    }
    static TransferError store(const DbError &error) {
        TransferError failed(Kind::StoreError, 0, error.text());
        failed.store_cause_ = error.cause();
        return failed;
    }
    // A tree (the store's, or the store's with an import added) that one backup file cannot hold:
    // the bound it goes past and how far the tree reaches (its entries, depth or bytes).
    static TransferError beyond_bounds(BackupBound bound, uint64_t reach) {
        TransferError error(Kind::BeyondBounds, 0, {});
        error.bound_ = bound;
        error.reach_ = reach;
        return error;
    }

    Kind kind() const { return kind_; }
    // The format version that NewerVersion carries; 0 for the other kinds.
    uint32_t version() const { return version_; }
    // The reason of InvalidBackup and EncryptionError, the store's message of StoreError.
    const std::string &detail() const { return detail_; }
    // Why the store failed, in the words a failed save gives (DbError::cause()); StoreError only.
    const std::string &store_cause() const { return store_cause_; }
    // What BeyondBounds carries.
    BackupBound bound() const { return bound_; }
    uint64_t reach() const { return reach_; }

    // "not a Quintaris backup file", "backup is invalid: <reason>" and the like.
    std::string display_text() const;

    bool operator==(const TransferError &) const = default;

private:
    TransferError(Kind kind, uint32_t version, std::string detail)
        : kind_(kind), version_(version), detail_(std::move(detail)) {}

    Kind kind_;
    uint32_t version_;
    std::string detail_;
    std::string store_cause_;
    BackupBound bound_ = BackupBound::Entries;
    uint64_t reach_ = 0;
};

template <class T>
using TransferResult = common::Result<T, TransferError>;

}  // namespace db::transfer
