#pragma once

#include "db/database.h"
#include "db/transfer/backup.h"

#include <functional>
#include <string>
#include <string_view>

// Backup export from and import into the connection store. The caller holds the store's lock for
// the whole of each call.
namespace db::transfer {

// Whether a shared folder may be restored on this computer (the shared-folder rules and the
// administrator policy). The import passes the cleaned path and label and the read-only switch.
using ShareCheck =
    std::function<bool(const std::string &local_path, const std::string &drive_label, bool read_only)>;

// The whole tree reachable from the top level, never a password. A tree that one backup file
// cannot hold (more than 5000 entries, nested deeper than 16) fails with BeyondBounds, so nothing
// is ever left out.
TransferResult<Backup> export_backup(Database &db);

// The plain backup file of the whole tree; BeyondBounds beyond the 5 MiB that the import reads.
TransferResult<std::string> export_backup_file(Database &db);

// The entries and the nesting of the tree that the export walks.
TransferResult<TreeShape> store_shape(Database &db);

// Whether the document may be imported: its own checks (validate_structure), and that the store
// with the document under a new top-level folder still fits one backup file in entries and
// nesting (BeyondBounds otherwise). The entries are counted before anything else is looked at.
TransferResult<void> check_import(Database &db, const Backup &backup);

// Whether both backup files of the store, the plain one and the encrypted one, can be written:
// BeyondBounds otherwise. Reads the store as the exports do.
TransferResult<void> check_exportable(Database &db);

// Adds the document under a new top-level folder "Imported <UTC date>", cleaning and checking
// every value. One transaction: on any failure the store is left exactly as it was. A document
// that check_import refuses is refused before anything is written; one that would leave the store
// beyond what a backup file holds in bytes is taken back before the transaction ends.
TransferResult<BackupSummary> import_backup(Database &db, const Backup &backup,
                                            const ShareCheck &share_check);

// The envelope text of the store's tree under a passphrase (used exactly as typed; a passphrase
// that is only white space is refused). The same bounds as the plain file hold for the envelope.
TransferResult<std::string> export_encrypted_backup(Database &db, std::string_view passphrase);

// Opens an envelope with the passphrase exactly as typed and imports the document inside it.
TransferResult<BackupSummary> import_encrypted_backup(Database &db, std::string_view envelope_text,
                                                      std::string_view passphrase,
                                                      const ShareCheck &share_check);

}  // namespace db::transfer
