import QtQuick

// The backup dialog; covers the window while a backup page is open (mode not 0).
Item {
    id: root

    property string backup_message: ""

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property int backup_mode: 0
    property string backup_passphrase: ""

    signal edited(string name, var value)
    signal backup_export
    signal backup_export_encrypted(string passphrase)
    signal backup_import_pick
    signal backup_import_confirm
    signal backup_import_decrypt(string passphrase)
}
