import QtQuick
import QtQuick.Layouts
import Quintaris

// Asks before a folder and everything in it is deleted. It binds no key of its own; its frame
// keeps the keys and the pointer from everything behind it while it is shown.
Item {
    id: root

    property string folder_name: ""

    signal answered(bool delete_folder)

    readonly property color red: Theme.is_dark ? "#ff453a" : "#ff3b30"
    readonly property string message: "Delete \"" + DisplayText.name(folder_name)
                                      + "\" and everything inside it? This removes all nested connections and their saved passwords. This can't be undone."

    // Everything of the card but the message; the card grows past its usual 210 only for a
    // message too long for the 56 px the usual size leaves, and stays inside the window.
    readonly property real chrome_height: 28 + 34 + 16 + 16 + 32 + 28
    readonly property real card_height: Math.max(210, Math.min(chrome_height + measure.implicitHeight, height - 48))

    Text {
        id: measure
        visible: false
        width: 364
        text: root.message
        textFormat: Text.PlainText
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }

    ModalFrame {
        card_width: 420
        card_height: root.card_height
        backdrop.objectName: "del-backdrop-ta"

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 28
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 34
                Layout.maximumHeight: 34
                spacing: 12

                Rectangle {
                    objectName: "badge"
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 34
                    radius: 9
                    color: Qt.rgba(root.red.r, root.red.g, root.red.b, 0.14)

                    Text {
                        objectName: "badge_mark"
                        anchors.centerIn: parent
                        text: "!"
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.weight: 800
                        color: root.red
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                Text {
                    objectName: "title"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    text: "Delete folder"
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: 620
                    color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            Text {
                objectName: "message"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: root.message
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                verticalAlignment: Text.AlignTop
                clip: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            DialogButtonRow {
                action_text: "Delete"
                action_danger: true
                onCancel_clicked: root.answered(false)
                onAction_clicked: root.answered(true)
            }
        }
    }
}
