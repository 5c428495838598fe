#include "app/transfer/texts.h"

namespace app::transfer::texts {
namespace {

std::string count(size_t n, std::string_view singular, std::string_view plural) {
    return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

std::string counts(const db::transfer::BackupSummary &s) {
    return count(s.folder_count, "folder", "folders") + ", " +
           count(s.rdp_count, "RDP connection", "RDP connections") + ", " +
           count(s.ssh_count, "SSH connection", "SSH connections") + " and " +
           count(s.vnc_count, "VNC connection", "VNC connections");
}

// Why an import was refused that would leave more than one backup file holds.
std::string beyond_bounds_text(const db::transfer::TransferError &error) {
    using db::transfer::BackupBound;
    const std::string reach = std::to_string(error.reach());
    switch (error.bound()) {
        case BackupBound::Entries:
            return "Importing this would bring your connections to " + reach +
                   " entries (the new \"Imported\" folder counts as one), more than the " +
                   std::to_string(db::transfer::MAX_BACKUP_ITEMS) +
                   " a backup file can hold, so nothing was imported.";
        case BackupBound::Depth:
            return "Importing this would nest folders " + reach +
                   " levels deep (the new \"Imported\" folder adds one), more than the " +
                   std::to_string(db::transfer::MAX_BACKUP_DEPTH) +
                   " a backup file can hold, so nothing was imported.";
        case BackupBound::Bytes:
            return "Importing this would make your connections too large for a backup file (at most " +
                   std::to_string(db::transfer::MAX_BACKUP_BYTES / (1024 * 1024)) +
                   " MiB, plain or encrypted), so nothing was imported.";
    }
    return {};
}

// The SSH connections an import leaves out, and why; empty when there are none.
std::string refused_ssh(const db::transfer::BackupSummary &s, bool done) {
    const size_t n = s.refused_ssh_count;
    if (n == 0) return {};
    return "\n\n" + count(n, "SSH connection", "SSH connections") +
           (done ? (n == 1 ? " was" : " were") : (n == 1 ? " is" : " are")) + " left out because " +
           (n == 1 ? "its" : "their") +
           " host, user name or jump host holds characters that ssh cannot be given safely.";
}

}  // namespace

std::string confirmation(const db::transfer::BackupSummary &summary, bool from_backup) {
    return "Add " + counts(summary) + " to a new \"Imported\" folder?" + refused_ssh(summary, false) +
           "\n\n" +
           (from_backup
                ? "Existing connections are not changed. Passwords are not part of a backup, and the "
                  "microphone, SSH agent forwarding and shared folders start switched off."
                : "Existing connections are not changed. Passwords are not part of imported profiles.");
}

std::string imported(const db::transfer::BackupSummary &summary, bool decrypted) {
    std::string text = (decrypted ? "Decrypted and imported " : "Imported ") + counts(summary) + "." +
                       refused_ssh(summary, true);
    if (summary.skipped_share_count > 0)
        text += "\n\n" + count(summary.skipped_share_count, "shared folder", "shared folders") +
                " could not be restored on this computer and " +
                (summary.skipped_share_count == 1 ? "was" : "were") + " skipped.";
    return text;
}

std::string import_error_text(const db::transfer::TransferError &error) {
    using Kind = db::transfer::TransferError::Kind;
    switch (error.kind()) {
        case Kind::NotABackup:
            return "That file is not a Quintaris backup.";
        case Kind::NewerVersion:
            return "That backup was made by a newer version of Quintaris. Please update the app and try "
                   "again.";
        case Kind::InvalidBackup:
            return "That backup file is damaged or not valid, so nothing was imported.";
        case Kind::EncryptionError:
            return "Decryption failed. Please check your passphrase and try again.";
        case Kind::StoreError:
            return "Importing failed and nothing was changed.";
        case Kind::BeyondBounds:
            return beyond_bounds_text(error);
    }
    return {};
}

}  // namespace app::transfer::texts
