#pragma once

#include "db/transfer/backup.h"
#include "db/transfer/crypto.h"

#include <span>
#include <string>
#include <string_view>

// The passphrase-encrypted backup: a JSON envelope around the AES-256-GCM encryption of the
// document's compact text.
namespace db::transfer {

inline constexpr std::string_view ENVELOPE_FORMAT = "quintaris-encrypted-backup";
inline constexpr uint32_t ENVELOPE_FORMAT_VERSION = 1;
inline constexpr size_t ENVELOPE_SALT_BYTES = 16;
inline constexpr size_t KEY_DERIVATION_ROUNDS = 20000;

struct EncryptedBackupPayload {
    std::string format;
    uint32_t format_version = 0;
    std::string salt;
    std::string nonce;
    std::string ciphertext;

    // Pretty form: seven lines, nothing after the closing brace.
    std::string to_json_pretty() const;
    // Strict read; every key required. Nothing when it does not read.
    static std::optional<EncryptedBackupPayload> from_json(std::string_view bytes);
};

// SHA-256 over passphrase and salt, then 19,999 times over the previous digest, the passphrase
// and the salt. The passphrase's bytes are used exactly as given.
crypto::AesKey derive_aes_key(std::string_view passphrase, std::span<const uint8_t> salt);

// Refuses a passphrase that is empty after trimming White_Space with EncryptionError.
TransferResult<void> check_passphrase(std::string_view passphrase);

// The envelope text of a document under a passphrase, with a fresh salt and nonce. Refuses a
// passphrase that is only white space, and an envelope beyond the 5 MiB that the import reads.
TransferResult<std::string> encrypt_backup(const Backup &backup, std::string_view passphrase);

// The size of the envelope file around a compact document text of this many bytes, known without
// encrypting it.
size_t envelope_file_size(size_t plaintext_bytes);

// Opens an envelope and reads the document inside it exactly as a plain backup file is read: size
// cap, tag, version and structure.
TransferResult<Backup> decrypt_backup(std::string_view envelope_text, std::string_view passphrase);

// What a chosen backup file holds, judged by its top-level "format" member.
BackupFileKind backup_file_kind(std::string_view bytes);

}  // namespace db::transfer
