// What one backup file holds, as the export measures the file it writes, and as the import and
// the changes of the tree that add or move entries keep the store within it, so that every file
// the export writes imports into an empty store.
#include "common/log.h"
#include "db/sql.h"
#include "db/transfer/envelope.h"
#include "db/transfer/store_transfer.h"
#include "db/transfer/utc_date.h"

#include <unordered_map>

namespace db::transfer {
namespace {

// Inside sql::guarded: a failed store step ends the transaction with its error.
template <class T>
T value_or_throw(DbResult<T> result) {
    if (!result) throw std::move(result).error();
    if constexpr (!std::is_void_v<T>) return std::move(result).value();
}

// The tree the import would leave, as one file would hold it: the store's, then the "Imported"
// folder with the document's items in it, refs numbered on after the store's and without the SSH
// connections the import leaves out. In a store that holds nothing yet, the document's items
// alone: a restore is measured as the file it restores, so that every file the export writes can
// be restored.
Backup as_imported(Backup tree, const Backup &document) {
    std::optional<uint32_t> folder;
    if (!tree.items.empty()) {
        BackupItem imported;
        imported.ref = uint32_t(tree.items.size() + 1);
        imported.is_folder = true;
        imported.expanded = true;
        imported.name = "Imported " + utc_date_text();
        folder = imported.ref;
        tree.items.push_back(std::move(imported));
    }
    std::unordered_map<uint32_t, uint32_t> refs;
    refs.reserve(document.items.size());
    uint32_t next_ref = uint32_t(tree.items.size());
    for (const BackupItem &item : document.items) refs.emplace(item.ref, ++next_ref);
    for (const BackupItem &item : document.items) {
        if (ssh_names_refused(item)) continue;
        BackupItem placed = item;
        placed.ref = refs.at(item.ref);
        placed.parent_ref = item.parent_ref ? std::optional<uint32_t>(refs.at(*item.parent_ref)) : folder;
        tree.items.push_back(std::move(placed));
    }
    return tree;
}

size_t importable_items(const Backup &document) {
    size_t count = 0;
    for (const BackupItem &item : document.items) count += ssh_names_refused(item) ? 0 : 1;
    return count;
}

// The first bound that `after` passes further than `before` did: of the file of the kind named,
// or of either file when none is.
TransferResult<void> check_growth(const BackupReach &before, const BackupReach &after,
                                  std::optional<BackupFileKind> file) {
    auto worse = [](size_t before_reach, size_t after_reach, size_t bound) {
        return after_reach > bound && after_reach > before_reach;
    };
    auto measured = [&](BackupFileKind kind) { return !file || *file == kind; };
    if (worse(before.shape.entries, after.shape.entries, MAX_BACKUP_ITEMS))
        return TransferError::beyond_bounds(BackupBound::Entries, after.shape.entries);
    if (worse(before.shape.depth, after.shape.depth, MAX_BACKUP_DEPTH))
        return TransferError::beyond_bounds(BackupBound::Depth, after.shape.depth);
    if (measured(BackupFileKind::Plain) && worse(before.plain_bytes, after.plain_bytes, MAX_BACKUP_BYTES))
        return TransferError::beyond_bounds(BackupBound::PlainBytes, after.plain_bytes);
    if (measured(BackupFileKind::Encrypted) &&
        worse(before.encrypted_bytes, after.encrypted_bytes, MAX_BACKUP_BYTES))
        return TransferError::beyond_bounds(BackupBound::EncryptedBytes, after.encrypted_bytes);
    return {};
}

// What a restore from this source is measured by: the backup file it reads, or both files for a
// connection file, which no export wrote.
std::optional<BackupFileKind> restored_file(ImportSource source) {
    switch (source) {
        case ImportSource::PlainBackup:
            return BackupFileKind::Plain;
        case ImportSource::EncryptedBackup:
            return BackupFileKind::Encrypted;
        case ImportSource::ConnectionFile:
            break;
    }
    return std::nullopt;
}

}  // namespace

BackupReach reach_of(const Backup &tree) {
    const Backup::TextSizes sizes = tree.text_sizes();
    return {tree.shape(), sizes.pretty, envelope_file_size(sizes.compact)};
}

TransferResult<void> check_reach(const BackupReach &reach, std::optional<BackupFileKind> file) {
    return check_growth({}, reach, file);
}

TransferResult<ImportBounds> check_import(Database &db, const Backup &backup, ImportSource source) {
    auto store = read_tree(db);
    if (!store) return TransferError::store(store.error());
    const bool restore = store->items.empty();
    const size_t entries = store->items.size() + (restore ? 0 : 1) + importable_items(backup);
    if (entries > MAX_BACKUP_ITEMS && entries > store->items.size())
        return TransferError::beyond_bounds(BackupBound::Entries, entries);
    if (auto checked = backup.validate_structure(); !checked) return std::move(checked).error();
    ImportBounds bounds{reach_of(*store), restore};
    const std::optional<BackupFileKind> measured = restore ? restored_file(source) : std::nullopt;
    if (auto grown = check_growth(bounds.before, reach_of(as_imported(std::move(*store), backup)), measured);
        !grown)
        return std::move(grown).error();
    return bounds;
}

TransferResult<void> check_imported(Database &db, const ImportBounds &bounds) {
    if (bounds.restore) return {};
    auto tree = read_tree(db);
    if (!tree) return TransferError::store(tree.error());
    return check_growth(bounds.before, reach_of(*tree), std::nullopt);
}

common::Result<void, TreeChangeError> change_within_bounds(Database &db,
                                                           const std::function<DbResult<void>()> &change) {
    SQLite::Database &connection = db.connection();
    auto outcome = sql::guarded([&]() -> std::optional<TransferError> {
        sql::Transaction transaction(connection, "BEGIN IMMEDIATE");
        // Tried first: a store within every bound afterwards keeps the change at once. A tree
        // that cannot be read cannot be measured: the change stays, and the export will name the
        // store's failure.
        BackupReach after;
        {
            sql::Transaction trial(connection, "BEGIN IMMEDIATE");
            value_or_throw(change());
            auto tree = read_tree(db);
            if (!tree)
                common::log::get("db::transfer")->warn("The tree was not measured: {}", tree.error().text());
            if (tree) after = reach_of(*tree);
            if (!tree || check_reach(after)) {
                trial.commit();
                transaction.commit();
                return std::nullopt;
            }
        }
        // Beyond a bound: kept only when the store was that far already (a move inside a store
        // that an older version let grow, say), never when the change takes it further.
        const BackupReach before = reach_of(value_or_throw(read_tree(db)));
        if (auto grown = check_growth(before, after, std::nullopt); !grown) return std::move(grown).error();
        value_or_throw(change());
        transaction.commit();
        return std::nullopt;
    });
    if (!outcome) return TreeChangeError{std::move(outcome).error()};
    if (*outcome) return TreeChangeError{std::move(**outcome)};
    return {};
}

}  // namespace db::transfer
