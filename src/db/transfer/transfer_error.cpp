#include "db/transfer/transfer_error.h"

namespace db::transfer {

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
    }
    return {};
}

}  // namespace db::transfer
