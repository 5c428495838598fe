import QtQuick
import Quintaris

// The Backup dialog bound to its state. The main window loads it by its file name when it first
// shows it, so that a window that never shows it does not load its types.
BackupDialog {
    backup_mode: App.backup_mode
    backup_message: App.backup_message
    backup_importing: App.backup_importing
    backup_passphrase: App.backup_passphrase
    onEdited: (name, value) => App[name] = value
}
