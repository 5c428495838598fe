// Whether the store stays within what one backup file holds: the import's guard, so that every
// store the program makes can still be backed up.
#include "db/transfer/envelope.h"
#include "db/transfer/store_transfer.h"

#include <algorithm>

namespace db::transfer {

TransferResult<void> check_import(Database &db, const Backup &backup) {
    auto store = store_shape(db);
    if (!store) return std::move(store).error();
    // The new folder that holds the import is one more entry at the top level.
    const size_t entries = store->entries + 1 + backup.items.size();
    if (auto fits = check_bounds({entries, 0}); !fits) return std::move(fits).error();
    if (auto checked = backup.validate_structure(); !checked) return std::move(checked).error();
    const size_t depth = std::max(store->depth, backup.shape().depth + 1);
    return check_bounds({entries, depth});
}

TransferResult<void> check_exportable(Database &db) {
    auto backup = export_backup(db);
    if (!backup) return std::move(backup).error();
    if (auto fits = check_file_size(backup->to_json_pretty().size()); !fits) return std::move(fits).error();
    return check_file_size(envelope_file_size(backup->to_json().size()));
}

}  // namespace db::transfer
