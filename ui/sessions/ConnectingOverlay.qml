import QtQuick
import Quintaris

// Covers a session view while its connection is set up: eight dots circle a tile in the
// session's accent colours, their brightness led by `spinner_phase` (0 to 8), over a title and a
// subtitle. Takes pointer presses and moves, lets the wheel pass. Looks the same in both themes.
Item {
    id: overlay

    property real spinner_phase: 0.0
    property string title: "Connecting\u2026"
    property string subtitle: "Negotiating a secure session"
    property string icon: "monitor"
    // The dots and the top of the tile; the tile's bottom; the tile's glow.
    property color accent: "#3a8dff"
    property color accent_deep: "#0a6cd8"
    property color glow: "#660a84ff"

    Rectangle {
        anchors.fill: parent
        color: "#cc0b0b0c"

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 16

            Item {
                width: parent.width
                height: 76

                Item {
                    objectName: "spinner"
                    anchors.centerIn: parent
                    width: 76
                    height: 76

                    Repeater {
                        model: 8
                        Item {
                            required property int index
                            readonly property real d: {
                                const v = (index - overlay.spinner_phase + 8) % 8
                                return v < 0 ? v + 8 : v
                            }
                            objectName: "dot"
                            x: 34.5 + 32 * Math.sin(Math.PI / 4 * index)
                            y: 34.5 - 32 * Math.cos(Math.PI / 4 * index)
                            width: 7
                            height: 7
                            opacity: 0.15 + 0.85 * (1 - d / 8)
                            Rectangle {
                                anchors.fill: parent
                                radius: 3.5
                                color: overlay.accent // qmllint disable unqualified
                            }
                        }
                    }

                    SoftShadow {
                        anchors.fill: tile
                        source: tile
                        radius: 18
                        samples: 37
                        color: overlay.glow
                    }

                    GradientTile {
                        id: tile
                        objectName: "tile"
                        x: 11
                        y: 11
                        width: 54
                        height: 54
                        radius: 14
                        angle: 160
                        from: overlay.accent
                        to: overlay.accent_deep
                        icon: overlay.icon
                        icon_size: 26
                    }
                }
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: overlay.title
                textFormat: Text.PlainText
                font.pixelSize: 18
                font.weight: 600
                color: "#ffffff"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: overlay.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: "#a6ffffff"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
