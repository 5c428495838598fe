#pragma once

#include "db/database.h"
#include "db/transfer/backup.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Backup export from and import into the connection store. The caller holds the store's lock for
// the whole of each call.
namespace db::transfer {

// Whether a shared folder may be restored on this computer (the shared-folder rules and the
// administrator policy). The import passes the cleaned path and label and the read-only switch.
using ShareCheck =
    std::function<bool(const std::string &local_path, const std::string &drive_label, bool read_only)>;

// The whole tree reachable from the top level as the export reads it, never a password, with its
// bounds unchecked.
DbResult<Backup> read_tree(Database &db);

// How far a tree reaches against what one backup file holds: its entries and nesting, and the
// sizes of its plain and of its encrypted file.
struct BackupReach {
    TreeShape shape;
    size_t plain_bytes = 0;
    size_t encrypted_bytes = 0;
};

// Of a tree without dangling or cyclic parents (Backup::shape).
BackupReach reach_of(const Backup &tree);

// BeyondBounds for the first bound the tree passes: more than 5000 entries, nested deeper than 16,
// or a file beyond the 5 MiB that the import reads: the file of the kind named, or either file
// when none is.
TransferResult<void> check_reach(const BackupReach &reach, std::optional<BackupFileKind> file = std::nullopt);

// The whole tree reachable from the top level, never a password. A tree whose file of this kind
// one backup file cannot hold (check_reach) fails with BeyondBounds, so nothing is ever left out,
// and every file the export writes imports into an empty store. The other kind's file is not
// measured: it may still be written when this one cannot.
TransferResult<Backup> export_backup(Database &db, BackupFileKind file = BackupFileKind::Plain);

// The plain backup file of the whole tree.
TransferResult<std::string> export_backup_file(Database &db);

// Where an imported document was read from.
enum class ImportSource { PlainBackup, EncryptedBackup, ConnectionFile };

// What an import is measured against: the store's reach without it, and whether it restores
// into a store that holds nothing yet.
struct ImportBounds {
    BackupReach before;
    bool restore = false;
};

// Whether the document may be imported: its own checks (validate_structure), and the bounds of
// one backup file for the store as the import would leave it, the new "Imported" folder included,
// both files measured. A restore into a store that holds nothing yet is measured as the file it
// restores, the folder not counted, and a backup file by the bytes of its own kind alone: every
// file the export writes can then be restored, though its folder may take the store one entry and
// one level past what the export takes again, and a plain file may leave the encrypted one past
// 5 MiB. A bound the store already passes refuses only a document that takes it further.
// BeyondBounds otherwise; the entries are counted before anything else is looked at.
TransferResult<ImportBounds> check_import(Database &db, const Backup &backup,
                                          ImportSource source = ImportSource::PlainBackup);

// After the import's writes, before they are committed: whether the store as written passes a
// bound further than before (BeyondBounds), which the values as cleaned may decide. A restore
// is not measured again.
TransferResult<void> check_imported(Database &db, const ImportBounds &bounds);

// A change of the tree (a new entry or folder, a duplicate, a move) that the bounds refused, or
// the store's own failure.
using TreeChangeError = std::variant<DbError, TransferError>;

// Runs `change` in one transaction and keeps it unless the store's tree then passes a bound of
// one backup file further than before (BeyondBounds), either file measured, so that a change
// made through it leaves both exports possible; the store is then left as it was.
common::Result<void, TreeChangeError> change_within_bounds(Database &db,
                                                           const std::function<DbResult<void>()> &change);

// Adds the document under a new top-level folder "Imported <UTC date>", cleaning and checking
// every value. A document that check_import refuses is refused before anything is written. One
// transaction: on any failure the store is left exactly as it was.
TransferResult<BackupSummary> import_backup(Database &db, const Backup &backup, const ShareCheck &share_check,
                                            ImportSource source = ImportSource::PlainBackup);

// The envelope text of the store's tree under a passphrase (used exactly as typed; a passphrase
// that is only white space is refused), with the bounds of export_backup for the encrypted file.
TransferResult<std::string> export_encrypted_backup(Database &db, std::string_view passphrase);

// Opens an envelope with the passphrase exactly as typed and imports the document inside it.
TransferResult<BackupSummary> import_encrypted_backup(Database &db, std::string_view envelope_text,
                                                      std::string_view passphrase,
                                                      const ShareCheck &share_check);

}  // namespace db::transfer
