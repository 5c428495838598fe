import QtQuick
import QtQuick.Layouts
import Quintaris

// The backup dialog; covers the window while a backup page is open (mode not 0). The mode is the
// whole state: 1 main page, 2 import confirmation, 3 message, 4 passphrase for an encrypted
// export, 5 passphrase for decrypting; any other value shows the message alone. Each page's
// elements exist only while the page is shown. Escape and the close button close it from any page,
// except while an import runs: the import is not cancelled, so the dialog stays for its outcome.
Item {
    id: root

    property string backup_message: ""
    // An import runs: its button says so, and neither it nor any way out of the page takes a
    // click or a key until the outcome arrives.
    property bool backup_importing: false

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property int backup_mode: 0
    property string backup_passphrase: ""

    signal edited(string name, var value)
    signal backup_export
    signal backup_export_encrypted(string passphrase)
    signal backup_import_pick
    signal backup_import_confirm
    signal backup_import_decrypt(string passphrase)

    readonly property string title: {
        switch (backup_mode) {
        case 1:
            return "Backup connections"
        case 2:
            return "Import connections"
        case 4:
            return "Export Encrypted Backup (AES-256)"
        case 5:
            return "Decrypt Backup (AES-256)"
        default:
            return "Backup"
        }
    }
    readonly property string body_text: backup_mode === 4
        ? "Enter a passphrase to encrypt your connections backup with AES-256-GCM. You will need this passphrase to restore your connections."
        : backup_mode === 5
          ? "This backup file is encrypted with AES-256-GCM. Enter the passphrase used during export to decrypt and restore it."
          : backup_message
    readonly property bool has_passphrase: backup_passphrase !== ""

    function close() {
        edited("backup_mode", 0)
    }
    // The user leaves the page: Cancel, Close, Escape or the close button.
    function dismiss() {
        if (!backup_importing)
            close()
    }

    // A button of one page, created while that page is shown and destroyed when it is left.
    component PageButton: Loader {
        id: page_button

        property int page: 0
        property string label: ""
        property bool primary: false
        property bool clickable: true

        signal clicked

        active: root.backup_mode === page // qmllint disable unqualified
        visible: active
        sourceComponent: Component {
            ModernButton {
                text: page_button.label // qmllint disable unqualified
                primary: page_button.primary // qmllint disable unqualified
                is_enabled: page_button.clickable // qmllint disable unqualified
                onClicked: page_button.clicked() // qmllint disable unqualified
            }
        }
    }

    ModalFrame {
        id: frame

        card_width: 480
        card_height: body.implicitHeight + 56
        backdrop.objectName: "backup-backdrop-ta"

        Connections {
            target: frame.backdrop
            function onPressed() {
                scope.forceActiveFocus()
            }
        }

        FocusScope {
            id: scope
            objectName: "backup-fs"
            anchors.fill: parent
            focus: true
            activeFocusOnTab: true
            Component.onCompleted: forceActiveFocus()

            // By key code; modifiers are not looked at.
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    root.dismiss()
                } else {
                    event.accepted = false
                }
            }

            // A press on the card that no control takes brings the focus back to the dialog.
            MouseArea {
                anchors.fill: parent
                onPressed: scope.forceActiveFocus()
            }

            ColumnLayout {
                id: body
                objectName: "dlg-body"
                anchors.fill: parent
                anchors.margins: 28
                spacing: 18

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    DialogText {
                        objectName: "backup_title"
                        Layout.alignment: Qt.AlignVCenter
                        wraps: true
                        text: root.title
                        font.pixelSize: 17
                        font.weight: 620
                        color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                    }

                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 28
                        Layout.fillWidth: false
                        spacing: 0

                        CloseButton {
                            objectName: "backup_close"
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            is_enabled: !root.backup_importing
                            onClicked: root.dismiss()
                        }
                    }
                }

                Loader {
                    objectName: "backup_intro"
                    Layout.fillWidth: true
                    active: root.backup_mode === 1
                    visible: active
                    sourceComponent: ColumnLayout {
                        spacing: 10

                        DialogText {
                            wraps: true
                            text: "Export saves your folders and connections to a file. Import adds them from a backup into a new \"Imported\" folder; nothing existing is changed or overwritten."
                            color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                        }
                        DialogText {
                            wraps: true
                            text: "Passwords are never included. Keep the file private: it lists your hosts and usernames."
                            font.pixelSize: 12
                            color: Theme.is_dark ? "#84848b" : "#707077"
                        }
                    }
                }

                Loader {
                    objectName: "backup_body"
                    Layout.fillWidth: true
                    active: root.backup_mode !== 1
                    visible: active
                    sourceComponent: DialogText {
                        objectName: "backup_message"
                        wraps: true
                        verticalAlignment: Text.AlignTop
                        text: root.body_text // qmllint disable unqualified
                        color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                    }
                }

                Loader {
                    objectName: "backup_passphrase_field"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 34
                    active: root.backup_mode === 4 || root.backup_mode === 5
                    visible: active
                    sourceComponent: PopupInput {
                        password: true
                        placeholder: "Enter passphrase"
                        text: root.backup_passphrase // qmllint disable unqualified
                        onEdited: text => root.edited("backup_passphrase", text)
                    }
                }

                RowLayout {
                    objectName: "backup_actions"
                    Layout.fillWidth: true
                    spacing: 10

                    // Pages other than the main one pack their buttons at the right end.
                    Item {
                        Layout.fillWidth: true
                        visible: root.backup_mode !== 1
                    }

                    PageButton {
                        page: 1
                        label: "Export\u2026"
                        onClicked: {
                            root.close()
                            root.backup_export()
                        }
                    }
                    PageButton {
                        page: 1
                        label: "Export Encrypted\u2026"
                        onClicked: {
                            root.edited("backup_passphrase", "")
                            root.edited("backup_mode", 4)
                        }
                    }
                    Item {
                        objectName: "backup_spacer"
                        Layout.fillWidth: true
                        visible: root.backup_mode === 1
                    }
                    PageButton {
                        page: 1
                        label: "Import\u2026"
                        primary: true
                        onClicked: {
                            root.close()
                            root.backup_import_pick()
                        }
                    }
                    PageButton {
                        page: 4
                        label: "Back"
                        onClicked: root.edited("backup_mode", 1)
                    }
                    PageButton {
                        page: 4
                        label: "Export Encrypted"
                        primary: true
                        clickable: root.has_passphrase
                        onClicked: {
                            // Taken before the dialog closes: leaving the page clears it.
                            const typed = root.backup_passphrase
                            root.close()
                            root.backup_export_encrypted(typed)
                        }
                    }
                    PageButton {
                        page: 5
                        label: "Cancel"
                        clickable: !root.backup_importing
                        onClicked: root.dismiss()
                    }
                    PageButton {
                        page: 5
                        label: root.backup_importing ? "Importing\u2026" : "Decrypt & Import"
                        primary: true
                        clickable: root.has_passphrase && !root.backup_importing
                        onClicked: root.backup_import_decrypt(root.backup_passphrase)
                    }
                    PageButton {
                        page: 2
                        label: "Cancel"
                        clickable: !root.backup_importing
                        onClicked: root.dismiss()
                    }
                    PageButton {
                        page: 2
                        label: root.backup_importing ? "Importing\u2026" : "Import"
                        primary: true
                        clickable: !root.backup_importing
                        onClicked: root.backup_import_confirm()
                    }
                    PageButton {
                        page: 3
                        label: "Close"
                        primary: true
                        onClicked: root.dismiss()
                    }
                }
            }
        }
    }
}
