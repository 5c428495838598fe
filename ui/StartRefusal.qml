import QtQuick
import QtQuick.Window

// The one window of a start that cannot go on: why, and what to do, with Close ending the
// program. It stands alone (no App, no Theme: the store that holds the theme is what failed).
Window {
    id: root

    required property string headline
    required property string details

    title: "Quintaris could not start"
    width: 480
    height: content.implicitHeight + 48
    minimumWidth: 360
    minimumHeight: height
    maximumHeight: height
    color: "#ffffff"
    flags: Qt.Dialog

    Column {
        id: content
        x: 24
        y: 24
        width: root.width - 48
        spacing: 12

        Row {
            width: parent.width
            spacing: 14

            Rectangle {
                width: 34
                height: 34
                radius: 17
                color: "#ff3b30"
                Accessible.ignored: true

                Text {
                    anchors.centerIn: parent
                    text: "!"
                    font.pixelSize: 20
                    font.weight: 700
                    color: "#ffffff"
                }
            }

            Text {
                objectName: "headline"
                width: parent.width - 48
                text: root.headline
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.weight: 620
                color: "#1d1d1f"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // Selectable, so that a user can copy the cause into a report.
        TextEdit {
            objectName: "details"
            width: parent.width
            visible: text !== ""
            text: root.details
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            font.pixelSize: 12
            color: "#5f5f66"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item {
            width: parent.width
            height: 32

            Rectangle {
                id: close_button
                objectName: "close_button"
                anchors.right: parent.right
                width: close_label.implicitWidth + 36
                height: 32
                radius: 8
                color: close_area.containsMouse ? "#0a6cd8" : "#0a84ff"
                activeFocusOnTab: true
                focus: true
                Accessible.role: Accessible.Button
                Accessible.name: close_label.text
                Accessible.onPressAction: root.close()
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space
                            || event.key === Qt.Key_Escape) {
                        event.accepted = true
                        root.close()
                    }
                }

                Text {
                    id: close_label
                    anchors.centerIn: parent
                    text: "Close"
                    font.pixelSize: 13
                    font.weight: 560
                    color: "#ffffff"
                }

                MouseArea {
                    id: close_area
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.close()
                }
            }
        }
    }
}
