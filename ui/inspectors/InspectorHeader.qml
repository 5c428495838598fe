import QtQuick
import QtQuick.Layouts
import Quintaris

// The card at the top of an inspector form: an icon tile, the connection's name over one line of
// address, and optionally the connection's status pill. It takes the form's width: a name or an
// address longer than the card has room for is cut with an ellipsis (the accessible name keeps it
// whole).
Rectangle {
    id: card

    property string title: ""
    property string subtitle: ""
    property string icon: "monitor"
    property color tile_from: "#3a8dff"
    property color tile_to: "#0a6cd8"
    property real tile_angle: 180
    property bool tile_glow: true
    property bool show_status: false

    Layout.preferredHeight: 80
    Layout.minimumHeight: 80
    Layout.maximumHeight: 80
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
                visible: card.tile_glow
                radius: 12
                samples: 25
                verticalOffset: 4
                color: "#520a6cd8"
            }

            GradientTile {
                id: tile
                objectName: "icon_tile"
                width: 46
                height: 46
                radius: 12
                angle: card.tile_angle
                from: card.tile_from
                to: card.tile_to
                icon: card.icon
                icon_size: 23
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            Text {
                objectName: "name_text"
                Layout.fillWidth: true
                text: DisplayText.name(card.title)
                textFormat: Text.PlainText
                font.pixelSize: 21
                font.weight: 620
                elide: Text.ElideRight
                color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                objectName: "address_text"
                Layout.fillWidth: true
                text: card.subtitle
                textFormat: Text.PlainText
                font.family: "Menlo"
                font.pointSize: 9.375
                elide: Text.ElideRight
                color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Loader {
            Layout.alignment: Qt.AlignVCenter
            active: card.show_status
            visible: active
            sourceComponent: Rectangle {
                objectName: "status_pill"
                implicitWidth: offline_text.implicitWidth + 34
                implicitHeight: 24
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
}
