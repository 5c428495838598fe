import QtQuick
import QtQuick.Layouts
import Quintaris

// The custom-key switch with, while it is on, the key file and its Browse button; a note that
// no secret is kept.
Section {
    id: section

    property var inspector: null

    title: "AUTHENTICATION"

    ToggleRow {
        objectName: "custom_key_row"
        Layout.fillWidth: true
        title: "Use a custom SSH key"
        description: "Otherwise your default keys and ssh-agent are used."
        checked: section.inspector.ssh_use_custom_key
        onToggled: value => section.inspector.edited("ssh_use_custom_key", value)
    }

    Loader {
        objectName: "key_file_slot"
        Layout.fillWidth: true
        active: section.inspector.ssh_use_custom_key
        visible: active
        sourceComponent: RowLayout {
            objectName: "key_file_row"
            spacing: 10

            Field {
                objectName: "key_file_field"
                Layout.fillWidth: true
                label: "SSH key file"
                placeholder: "/home/you/.ssh/id_ed25519"
                text: section.inspector.ssh_identity_file // qmllint disable unqualified
                onEdited: t => section.inspector.edited("ssh_identity_file", t)
            }
            ColumnLayout {
                Layout.fillHeight: true
                spacing: 0

                Item { Layout.fillHeight: true }
                ModernButton {
                    objectName: "browse_button"
                    text: "Browse"
                    onClicked: section.inspector.browse_identity_file() // qmllint disable unqualified
                }
            }
        }
    }

    Text {
        objectName: "secrets_note"
        Layout.fillWidth: true
        text: "Passwords and passphrases are entered in the terminal and never stored."
        textFormat: Text.PlainText
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        color: Theme.is_dark ? "#84848b" : "#707077"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
