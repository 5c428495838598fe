import QtQuick
import QtQuick.Layouts
import Quintaris

// Which local devices the remote session may use, with the shared-folder panel under its row.
Section {
    id: section

    property var inspector: null
    readonly property string share_description: inspector.server_drive_path === ""
                                                ? "Redirect a local folder to \\\\tsclient\\Shared"
                                                : "\\\\tsclient\\" + inspector.server_drive_label + " — "
                                                  + inspector.server_drive_path

    title: "DEVICES"

    Rectangle {
        objectName: "devices_card"
        Layout.fillWidth: true
        Layout.preferredHeight: card_column.implicitHeight
        radius: 11
        border.width: 1
        color: Theme.is_dark ? "#222224" : "#f3f3f5"
        border.color: Theme.is_dark ? "#18ffffff" : "#16000000"

        ColumnLayout {
            id: card_column
            width: parent.width
            spacing: 0

            DeviceRow {
                objectName: "clipboard_row"
                icon: "clipboard"
                title: "Clipboard"
                description: "Sync copy & paste with the remote host"
                checked: section.inspector.server_enable_clipboard
                onToggled: v => section.inspector.edited("server_enable_clipboard", v)
            }
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.is_dark ? "#18ffffff" : "#16000000" }
            DeviceRow {
                objectName: "audio_row"
                icon: "volume"
                title: "Audio"
                description: "Play remote sound on this device"
                checked: section.inspector.server_enable_audio
                onToggled: v => section.inspector.edited("server_enable_audio", v)
            }
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.is_dark ? "#18ffffff" : "#16000000" }
            DeviceRow {
                objectName: "microphone_row"
                icon: "mic"
                title: "Microphone"
                description: "Send this device's mic into the remote session"
                checked: section.inspector.server_enable_microphone
                onToggled: v => section.inspector.edited("server_enable_microphone", v)
            }
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: Theme.is_dark ? "#18ffffff" : "#16000000" }

            ColumnLayout {
                objectName: "share_block"
                Layout.fillWidth: true
                Layout.margins: 13
                spacing: 10

                DeviceRow {
                    objectName: "share_row"
                    padding: 0
                    icon: "folder"
                    title: "Shared Folder"
                    description: section.share_description
                    elide_description: true
                    checked: section.inspector.server_enable_drive
                    onToggled: v => section.inspector.edited("server_enable_drive", v)
                }

                Loader {
                    objectName: "share_panel_slot"
                    Layout.fillWidth: true
                    active: section.inspector.server_enable_drive
                    visible: active
                    sourceComponent: SharedFolderPanel { inspector: section.inspector } // qmllint disable unqualified
                }
            }
        }
    }
}
