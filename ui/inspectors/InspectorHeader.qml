import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Quintaris

// The card at the top of the form: the connection's name, its address and port, and its status.
Rectangle {
    id: card

    property var inspector: null

    Layout.preferredHeight: 80
    Layout.minimumHeight: 80
    Layout.maximumHeight: 80
    Layout.minimumWidth: 18 + 46 + 16 + Math.max(name_text.implicitWidth, address_text.implicitWidth) + 16
                         + pill.width + 18
    radius: 13
    border.width: 1
    color: Theme.is_dark ? "#222224" : "#f3f3f5"
    border.color: Theme.is_dark ? "#18ffffff" : "#16000000"

    RowLayout {
        anchors.fill: parent
        anchors.margins: 18
        spacing: 16

        Item {
            Layout.preferredWidth: 46
            Layout.minimumWidth: 46
            Layout.maximumWidth: 46
            Layout.fillHeight: true

            SoftShadow {
                anchors.fill: tile
                source: tile
                radius: 12
                samples: 25
                verticalOffset: 4
                color: "#520a6cd8"
            }

            Rectangle {
                id: tile
                objectName: "icon_tile"
                width: 46
                height: 46
                radius: 12
                gradient: Gradient {
                    GradientStop { position: 0; color: "#3a8dff" }
                    GradientStop { position: 1; color: "#0a6cd8" }
                }

                AppIcon {
                    anchors.fill: parent
                    name: "monitor"
                    size: 23
                    color: "#ffffff"
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            Text {
                id: name_text
                objectName: "name_text"
                Layout.fillWidth: true
                text: card.inspector.selected_server_name
                textFormat: Text.PlainText
                font.pixelSize: 21
                font.weight: 620
                color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: address_text
                objectName: "address_text"
                Layout.fillWidth: true
                text: card.inspector.server_ip + ":" + card.inspector.server_port
                textFormat: Text.PlainText
                font.family: "Menlo"
                font.pointSize: 9.375
                color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Rectangle {
            id: pill
            objectName: "status_pill"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: offline_text.implicitWidth + 34
            Layout.preferredHeight: 24
            width: offline_text.implicitWidth + 34
            height: 24
            radius: 12
            color: Theme.is_dark ? "#14ffffff" : "#0d000000"

            Rectangle {
                x: 10
                y: 9
                width: 6
                height: 6
                radius: 3
                color: Theme.is_dark ? "#84848b" : "#707077"
            }

            Text {
                id: offline_text
                objectName: "offline-text"
                x: 21
                height: 24
                text: "Offline"
                font.pixelSize: 12
                font.weight: 500
                verticalAlignment: Text.AlignVCenter
                color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
