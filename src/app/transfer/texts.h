#pragma once

#include <filesystem>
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
inline constexpr std::string_view UNREADABLE = "That file could not be read or is too large.";
inline constexpr std::string_view CORRUPT_ENCRYPTED = "Corrupt encrypted backup file (non-UTF8).";

// "Add 1 folder, 2 RDP connections, 0 SSH connections and 0 VNC connections to a new "Imported"
// folder?", a blank line, and the note for a backup or for a connection file.
std::string confirmation(const db::transfer::BackupSummary &summary, bool from_backup);

// "Imported ..." or "Decrypted and imported ..." with the counts, and the skipped shared folders.
std::string imported(const db::transfer::BackupSummary &summary, bool decrypted);

// The sentence for a failed backup import; it depends on the kind of failure only, and for a
// bound of the backup file also on how far the store would reach.
std::string import_error_text(const db::transfer::TransferError &error);

// Said before anything is written when the file an export would write is beyond what one backup
// file holds (BeyondBounds): how far the store reaches, the bound, and what to do.
std::string export_beyond_bounds(const db::transfer::TransferError &error);

// Said before anything is written when the file an export would write is one of the program's own
// (app/transfer/own_files.h): which file, where the program keeps its files, and what to do.
std::string export_over_own_file(const std::filesystem::path &target, const std::filesystem::path &data_dir,
                                 bool linked);

// Why the tree refused a new entry, a duplicate or a move (BeyondBounds): the bound and how far
// the store would reach.
std::string change_beyond_bounds(const db::transfer::TransferError &error);

}  // namespace app::transfer::texts
