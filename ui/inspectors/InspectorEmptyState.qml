import QtQuick
import QtQuick.Layouts
import Quintaris

// What the inspector shows while nothing or a folder is selected: an icon tile, a title, one line
// of explanation and, for a folder, a button that leaves it.
Item {
    id: root

    property var inspector: null
    readonly property string variant: inspector.selected_is_folder ? "folder"
                                      : inspector.no_servers ? "empty_tree" : "nothing_selected"

    ColumnLayout {
        anchors.fill: parent
        spacing: 14

        Item { Layout.fillHeight: true }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 64

            Rectangle {
                objectName: "tile"
                x: (parent.width - 64) / 2
                width: 64
                height: 64
                radius: 16
                border.width: 1
                color: Theme.is_dark ? "#222224" : "#f3f3f5"
                border.color: Theme.is_dark ? "#18ffffff" : "#16000000"

                AppIcon {
                    objectName: "tile_icon"
                    anchors.fill: parent
                    size: 30
                    name: root.variant === "folder" ? "folder-open" : "monitor"
                    color: root.variant === "folder" ? "#0a84ff" : (Theme.is_dark ? "#84848b" : "#707077")
                }
            }
        }

        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: root.variant === "folder" ? DisplayText.name(root.inspector.selected_server_name)
                  : root.variant === "empty_tree" ? "No servers yet" : "No connection selected"
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.weight: 600
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "body"
            Layout.fillWidth: true
            text: root.variant === "folder" ? "New connections and folders will be created inside this folder."
                  : root.variant === "empty_tree"
                    ? "Add your first server with \"New connection\" in the sidebar to get started."
                    : "Choose a server from the sidebar to view or edit its settings."
            textFormat: Text.PlainText
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            color: Theme.is_dark ? "#84848b" : "#707077"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "button_row"
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            active: root.variant === "folder"
            visible: active
            sourceComponent: Item {
                ModernButton {
                    objectName: "deselect_button"
                    y: 4
                    x: (parent.width - width) / 2
                    width: implicitWidth
                    text: "Deselect folder"
                    icon: "close"
                    onClicked: root.inspector.deselect_folder() // qmllint disable unqualified
                }
            }
        }

        Item { Layout.fillHeight: true }
    }
}
