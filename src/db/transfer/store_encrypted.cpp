/*
 * Joins the store's export and import to the encrypted envelope: the export reads and measures the
 * tree before encrypting it, and the import decrypts first and then hands the document to
 * import_backup.
 */
#include "db/transfer/envelope.h"
#include "db/transfer/store_transfer.h"

namespace db::transfer {

TransferResult<std::string> export_encrypted_backup(Database &db, std::string_view passphrase) {
    // encrypt_backup checks this too; asking first refuses a blank passphrase before the store is
    // read.
    if (auto usable = check_passphrase(passphrase); !usable) return std::move(usable).error();
    // The Encrypted kind has the export measured by the envelope's size instead of the plain
    // file's.
    auto backup = export_backup(db, BackupFileKind::Encrypted);
    if (!backup) return std::move(backup).error();
    return encrypt_backup(*backup, passphrase);
}

TransferResult<BackupSummary> import_encrypted_backup(Database &db, std::string_view envelope_text,
                                                      std::string_view passphrase,
                                                      const ShareCheck &share_check) {
    auto backup = decrypt_backup(envelope_text, passphrase);
    if (!backup) return std::move(backup).error();
    return import_backup(db, *backup, share_check, ImportSource::EncryptedBackup);
}

}  // namespace db::transfer
