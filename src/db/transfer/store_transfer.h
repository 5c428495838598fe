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

// The whole tree reachable from the top level, never a password. A tree that the import would
// refuse (more than 5000 entries, nested deeper than 16) fails with InvalidBackup and its reason,
// so nothing is ever left out.
TransferResult<Backup> export_backup(Database &db);

// The plain backup file of the whole tree; InvalidBackup "file too large" beyond the 5 MiB that
// the import reads.
TransferResult<std::string> export_backup_file(Database &db);

// Adds the document under a new top-level folder "Imported <UTC date>", cleaning and checking
// every value. One transaction: on any failure the store is left exactly as it was.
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
