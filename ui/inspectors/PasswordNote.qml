import QtQuick
import QtQuick.Layouts
import Quintaris

// The line under a password field: where the password is kept, that it is on its way from the
// keyring, or that only the locked keyring holds it, with a button that asks the desktop to
// unlock it (the desktop's own prompt appears only then).
Loader {
    id: note

    // Where the password is kept, as the RDP form shows it; "" shows nothing of it.
    property string storage: ""
    // "" the password is known, "reading" on its way, "locked" in a locked keyring.
    property string password_state: ""
    readonly property string text: password_state === "reading" ? "Reading the password from the keyring\u2026"
                                   : password_state === "locked" && storage === "" ? "The password is kept in the locked keyring."
                                   : storage

    signal unlock_requested

    active: text !== ""
    visible: active
    sourceComponent: RowLayout {
        spacing: 6

        AppIcon {
            Layout.leftMargin: 4
            Layout.preferredWidth: 13
            Layout.minimumWidth: 13
            Layout.maximumWidth: 13
            Layout.fillHeight: true
            Layout.minimumHeight: 13
            name: note.password_state === "locked" ? "key" : "shield" // qmllint disable unqualified
            size: 13
            color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
        }
        Text {
            objectName: "storage_text"
            Layout.fillWidth: true
            text: note.text // qmllint disable unqualified
            textFormat: Text.PlainText
            font.pointSize: 8.625
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WordWrap
            color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ModernButton {
            objectName: "unlock_button"
            visible: note.password_state === "locked" // qmllint disable unqualified
            text: "Unlock Keyring\u2026"
            onClicked: note.unlock_requested() // qmllint disable unqualified
        }
    }
}
