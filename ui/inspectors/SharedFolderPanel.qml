import QtQuick
import QtQuick.Layouts
import Quintaris

// The shared folder's controls: choose the folder, choose the access mode, and what that means.
Item {
    id: panel

    property var inspector: null
    readonly property bool read_only: inspector.server_drive_read_only

    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 44
        spacing: 6

        RowLayout {
            spacing: 10

            ModernButton {
                objectName: "folder_button"
                Layout.fillWidth: false
                text: panel.inspector.server_drive_path === "" ? "Select Folder..." : "Change..."
                icon: "folder"
                onClicked: panel.inspector.browse_folder(panel.inspector.selected_server_id)
            }
            Segmented {
                objectName: "access_mode"
                Layout.preferredWidth: 220
                Layout.alignment: Qt.AlignVCenter
                options: ["Read-only", "Read & Write"]
                value: panel.read_only ? "Read-only" : "Read & Write"
                onChanged: v => {
                    if ((v === "Read-only") !== panel.read_only)
                        panel.inspector.edited("server_drive_read_only", v === "Read-only")
                }
            }
            Item { Layout.fillWidth: true }
        }

        Text {
            objectName: "access_notice"
            Layout.fillWidth: true
            text: panel.read_only ? "Protected: remote session cannot modify or delete local files"
                                  : "Notice: remote session can create, modify, and delete files in this folder"
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: panel.read_only ? (Theme.is_dark ? "#9d9da3" : "#5f5f66") : (Theme.is_dark ? "#e5a038" : "#b26a00")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
