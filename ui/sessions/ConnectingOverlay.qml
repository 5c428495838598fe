import QtQuick
import Quintaris

// Covers the RDP session view while a connection is set up: eight dots circle a blue tile, their
// brightness led by `spinner_phase` (0 to 8). Takes pointer presses and moves, lets the wheel
// pass. Looks the same in both themes.
Item {
    id: overlay

    property real spinner_phase: 0.0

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
                                color: "#3a8dff"
                            }
                        }
                    }

                    SoftShadow {
                        anchors.fill: tile
                        source: tile
                        radius: 18
                        samples: 37
                        color: "#660a84ff"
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
                        icon: "monitor"
                        icon_size: 26
                    }
                }
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Connecting\u2026"
                font.pixelSize: 18
                font.weight: 600
                color: "#ffffff"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Negotiating a secure session"
                font.pixelSize: 13
                color: "#a6ffffff"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
