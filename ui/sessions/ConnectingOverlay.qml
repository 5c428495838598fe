import QtQuick
import QtQuick.Shapes
import Quintaris

// Covers the RDP session view while a connection is set up: eight dots circle a blue tile, their
// brightness led by `spinner_phase` (0 to 8). Takes pointer presses and moves, lets the wheel
// pass. Looks the same in both themes.
Item {
    id: overlay

    property real spinner_phase: 0.0

    // End points of a CSS-style linear gradient at `degrees` (0 up, 90 right) over a w x h box.
    function gradient_line(degrees, w, h) {
        const a = degrees * Math.PI / 180
        const dx = Math.sin(a), dy = -Math.cos(a)
        const half = (Math.abs(w * dx) + Math.abs(h * dy)) / 2
        return {x1: w / 2 - dx * half, y1: h / 2 - dy * half, x2: w / 2 + dx * half, y2: h / 2 + dy * half}
    }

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

                    Item {
                        id: tile
                        objectName: "tile"
                        x: 11
                        y: 11
                        width: 54
                        height: 54

                        Shape {
                            id: tile_shape
                            readonly property var line: overlay.gradient_line(160, 54, 54)
                            anchors.fill: parent
                            layer.enabled: true
                            layer.samples: 4
                            layer.smooth: true
                            ShapePath {
                                strokeColor: "transparent"
                                fillGradient: LinearGradient {
                                    x1: tile_shape.line.x1
                                    y1: tile_shape.line.y1
                                    x2: tile_shape.line.x2
                                    y2: tile_shape.line.y2
                                    GradientStop { position: 0.0; color: "#3a8dff" }
                                    GradientStop { position: 1.0; color: "#0a6cd8" }
                                }
                                PathSvg {
                                    path: "M14 0 H40 A14 14 0 0 1 54 14 V40 A14 14 0 0 1 40 54 H14 A14 14 0 0 1 0 40 V14 A14 14 0 0 1 14 0 Z"
                                }
                            }
                        }

                        AppIcon {
                            anchors.fill: parent
                            name: "monitor"
                            color: "#ffffff"
                            size: 26
                        }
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
