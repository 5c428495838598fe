import QtQuick
import QtQuick.Layouts
import Quintaris

// "New connection", "New folder" and the backup button below the list.
Item {
    id: footer

    property SidebarInterface sidebar: null

    implicitHeight: 56

    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6

        Rectangle {
            id: new_connection
            objectName: "new_connection_button"
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            radius: 8
            border.width: 1
            color: new_ta.has_hover ? (Theme.is_dark ? "#2a2a2d" : "#eeeef0") : (Theme.is_dark ? "#1f1f22" : "#ffffff")
            border.color: new_ta.has_focus ? Qt.rgba(10 / 255, 132 / 255, 1, 0.5) : (Theme.is_dark ? "#21ffffff" : "#21000000")
            Accessible.role: Accessible.Button
            Accessible.name: "New connection"
            Accessible.onPressAction: footer.new_connection()

            Row {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, new_connection.width - 20)
                height: 32
                spacing: 7

                AppIcon {
                    width: 15
                    height: 32
                    size: 15
                    name: "plus"
                    color: "#0a84ff"
                }

                Text {
                    objectName: "new_connection_label"
                    width: Math.min(implicitWidth, new_connection.width - 20 - 15 - 7)
                    height: 32
                    text: "New connection"
                    font.pixelSize: 13
                    font.weight: 540
                    color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            FocusTouchArea {
                id: new_ta
                objectName: "new-ta"
                anchors.fill: parent
                onClicked: footer.new_connection()
            }
        }

        FooterIconButton {
            objectName: "new_folder_button"
            touch.objectName: "fold-ta"
            icon: "folder-plus"
            tip: "New folder"
            label: "New folder"
            onActivated: if (footer.sidebar) footer.sidebar.new_folder_requested()
        }

        FooterIconButton {
            objectName: "backup_button"
            touch.objectName: "backup-ta"
            icon: "archive"
            tip: "Export or import connections"
            label: "Backup: export or import connections"
            onActivated: if (footer.sidebar) footer.sidebar.backup_requested()
        }
    }

    function new_connection() {
        if (sidebar)
            sidebar.new_connection_requested()
    }
}
