/*
 * Turns backup counts, transfer errors and paths into the sentences shown to the user. Small
 * helpers build the shared pieces (counted nouns, limits, the description of a file that is too
 * large), and the public functions join them into whole messages. One bound error has three
 * wordings, for an import, an export and a change to the tree, because what was refused differs;
 * import_error_text passes its bound errors on to import_beyond_bounds. The functions only read
 * their arguments and the limit strings below.
 */
#include "app/transfer/texts.h"

#include "common/utf8.h"

namespace app::transfer::texts {
namespace {

// Only exactly one takes the singular, so zero reads "0 folders".
std::string count(size_t n, std::string_view singular, std::string_view plural) {
    return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

std::string counts(const db::transfer::BackupSummary &s) {
    return count(s.folder_count, "folder", "folders") + ", " +
           count(s.rdp_count, "RDP connection", "RDP connections") + ", " +
           count(s.ssh_count, "SSH connection", "SSH connections") + " and " +
           count(s.vnc_count, "VNC connection", "VNC connections");
}

using db::transfer::BackupBound;

std::string number(size_t n) { return std::to_string(n); }

// The limits as text, built once from the format's constants, so the messages follow a changed
// limit. The "(5 MiB)" is fixed text and has to be edited by hand along with MAX_BACKUP_BYTES.
const std::string MAX_ENTRIES = number(db::transfer::MAX_BACKUP_ITEMS);
const std::string MAX_DEPTH = number(db::transfer::MAX_BACKUP_DEPTH);
const std::string MAX_BYTES = number(db::transfer::MAX_BACKUP_BYTES) + " bytes (5 MiB)";

// "a plain backup file of 5300000 bytes" or "an encrypted backup file of ...": the file whose
// bytes passed the bound.
std::string file_of(BackupBound bound, const std::string &bytes) {
    // Any bound but EncryptedBytes reads as "a plain", so callers use this only in their two byte
    // cases.
    return std::string(bound == BackupBound::EncryptedBytes ? "an encrypted" : "a plain") +
           " backup file of " + bytes + " bytes";
}

// Why an import was refused that would leave more than one backup file holds.
std::string import_beyond_bounds(const db::transfer::TransferError &error) {
    const std::string reach = number(error.reach());
    // The switch has no default, so a compiler that checks enum switches can point out a new
    // bound. The empty string at the end is returned only for a value without a case; the other
    // switches here work the same way.
    switch (error.bound()) {
        case BackupBound::Entries:
            return "Importing this would bring your connections to " + reach + " entries, more than the " +
                   MAX_ENTRIES + " a backup file can hold, so nothing was imported.";
        case BackupBound::Depth:
            return "Importing this would nest folders " + reach + " levels deep, more than the " + MAX_DEPTH +
                   " a backup file can hold, so nothing was imported.";
        case BackupBound::PlainBytes:
        case BackupBound::EncryptedBytes:
            return "Importing this would leave your connections too large for a backup file: "
                   "they would make " +
                   file_of(error.bound(), reach) + ", more than the " + MAX_BYTES +
                   " one can hold, so nothing was imported.";
    }
    return {};
}

// The SSH connections an import leaves out, and why; empty when there are none.
std::string refused_ssh(const db::transfer::BackupSummary &s, bool done) {
    // Starts with a blank line, so callers can append it directly to a finished sentence. `done`
    // picks the tense and the count picks the number: 1 when done gives "1 SSH connection was left
    // out because its host", 2 beforehand gives "2 SSH connections are left out because their
    // host".
    const size_t n = s.refused_ssh_count;
    if (n == 0) return {};
    return "\n\n" + count(n, "SSH connection", "SSH connections") +
           (done ? (n == 1 ? " was" : " were") : (n == 1 ? " is" : " are")) + " left out because " +
           (n == 1 ? "its" : "their") +
           " host, user name or jump host holds characters that ssh cannot be given safely.";
}

}  // namespace

// Asked before the import runs, hence the present tense for the SSH connections left out. Only the
// note for a backup mentions the microphone, agent forwarding and shared folders.
std::string confirmation(const db::transfer::BackupSummary &summary, bool from_backup) {
    return "Add " + counts(summary) + " to a new \"Imported\" folder?" + refused_ssh(summary, false) +
           "\n\n" +
           (from_backup
                ? "Existing connections are not changed. Passwords are not part of a backup, and the "
                  "microphone, SSH agent forwarding and shared folders start switched off."
                : "Existing connections are not changed. Passwords are not part of imported profiles.");
}

// Told after the import, hence the past tense. The SSH and shared folder paragraphs each appear
// only when their count is above zero.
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
        // The only kind whose message carries the error's own cause; the others use fixed
        // sentences or numbers.
        case Kind::StoreError:
            return "Importing failed and nothing was changed.\n\n" + error.store_cause();
        case Kind::BeyondBounds:
            return import_beyond_bounds(error);
    }
    return {};
}

std::string export_beyond_bounds(const db::transfer::TransferError &error) {
    const size_t reach = error.reach();
    switch (error.bound()) {
        case BackupBound::Entries: {
            // The excess the user has to delete: a reach three past the limit gives "Delete 3
            // entries", one past it "Delete 1 entry". Both values are unsigned, so this relies on
            // an Entries error having a reach above the limit; a smaller one would wrap to a huge
            // number.
            const size_t over = reach - db::transfer::MAX_BACKUP_ITEMS;
            return "Your connections count " + number(reach) + " entries, more than the " + MAX_ENTRIES +
                   " a backup file can hold, so nothing was exported. Delete " +
                   count(over, "entry", "entries") + " (a folder counts as one) and export again.";
        }
        case BackupBound::Depth:
            return "Your folders are nested " + number(reach) + " levels deep, more than the " + MAX_DEPTH +
                   " a backup file can hold, so nothing was exported. Move what lies deeper up and export "
                   "again.";
        case BackupBound::PlainBytes:
        case BackupBound::EncryptedBytes:
            return "Your connections would make " + file_of(error.bound(), number(reach)) +
                   ", more than the " + MAX_BYTES + " one can hold, so nothing was exported.";
    }
    return {};
}

std::string export_over_own_file(const std::filesystem::path &target, const std::filesystem::path &data_dir,
                                 bool linked) {
    // File names may hold bytes that are not UTF-8, so both paths are converted lossily to make
    // valid text for display.
    const std::string file = common::utf8::lossy(target.string());
    const std::string folder = common::utf8::lossy(data_dir.string());
    // Begins with a comma and ends with a full stop: it must directly follow the folder's name and
    // close the sentence.
    const std::string holds =
        ", which holds its connection store and the key of the passwords it keeps on this computer.";
    // A linked target already lies outside the data directory, so advising a file outside that
    // folder would not help; the user is told to choose another file instead.
    if (linked)
        return "Nothing was exported: " + file + " leads to one of Quintaris's own files in " + folder +
               holds + " Choose another file.";
    return "Nothing was exported: " + file + " is in the folder where Quintaris keeps its own files, " +
           folder + holds + " Choose a file outside that folder.";
}

// States just the limit and the reach, without saying what was left undone as the import and
// export texts do. For depth the reach is worded as the level at which an entry would lie.
std::string change_beyond_bounds(const db::transfer::TransferError &error) {
    const std::string reach = number(error.reach());
    switch (error.bound()) {
        case BackupBound::Entries:
            return "A backup file can hold at most " + MAX_ENTRIES +
                   " entries, and your connections would then count " + reach + ".";
        case BackupBound::Depth:
            return "A backup file can hold folders nested at most " + MAX_DEPTH +
                   " levels deep, and an entry would then lie at level " + reach + ".";
        case BackupBound::PlainBytes:
        case BackupBound::EncryptedBytes:
            return "A backup file can hold at most " + MAX_BYTES + ", and your connections would then make " +
                   file_of(error.bound(), reach) + ".";
    }
    return {};
}

}  // namespace app::transfer::texts
