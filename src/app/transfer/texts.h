#pragma once

#include <string>
#include <string_view>

#include "db/transfer/backup.h"

// What the Backup dialog tells the user. Only counts are ever taken from a file, never its text.
namespace app::transfer::texts {

inline constexpr std::string_view EXPORTED =
    "Your connections were exported. Passwords are not included; you will be asked for them again after "
    "importing on another computer.";
inline constexpr std::string_view EXPORTED_ENCRYPTED =
    "Your connections were encrypted with AES-256-GCM and exported successfully. Keep your passphrase safe "
    "to "
    "restore them.";
inline constexpr std::string_view EXPORT_FAILED =
    "Export failed. Check that the destination is writable and try again.";
// Said before anything is written: what is exported must import again.
inline constexpr std::string_view EXPORT_BEYOND_LIMITS =
    "Your connections exceed what a backup file can hold (at most 5000 entries, folders nested at most 16 "
    "levels deep, 5 MiB in all), so nothing was exported.";
inline constexpr std::string_view UNREADABLE = "That file could not be read or is too large.";
inline constexpr std::string_view CORRUPT_ENCRYPTED = "Corrupt encrypted backup file (non-UTF8).";

// "Add 1 folder, 2 RDP connections, 0 SSH connections and 0 VNC connections to a new "Imported"
// folder?", a blank line, and the note for a backup or for a connection file.
std::string confirmation(const db::transfer::BackupSummary &summary, bool from_backup);

// "Imported ..." or "Decrypted and imported ..." with the counts, and the skipped shared folders.
std::string imported(const db::transfer::BackupSummary &summary, bool decrypted);

// The sentence for a failed backup import; it depends on the kind of failure only.
std::string import_error_text(const db::transfer::TransferError &error);

}  // namespace app::transfer::texts
