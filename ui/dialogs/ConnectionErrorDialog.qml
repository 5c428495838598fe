import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quintaris

// The connection-error dialog; covers the window while an error text is set. Dismiss, Return and
// Escape dismiss it once. The card grows with the message up to the window's height; a message
// longer than that scrolls, with its scroll bar shown.
Item {
    id: root

    property string error_title: ""
    property string error_text: ""

    signal dismissed

    property bool has_dismissed: false

    function dismiss() {
        if (has_dismissed)
            return
        has_dismissed = true
        dismissed()
    }

    // Everything of the card but the message: paddings, title row, button row and spacings.
    readonly property real chrome_height: 28 + 34 + 16 + 16 + 32 + 28

    ModalFrame {
        card_width: 420
        card_height: Math.max(210, Math.min(root.chrome_height + message.implicitHeight, root.height - 48))
        backdrop.objectName: "backdrop-ta"

        FocusScope {
            id: keys
            objectName: "err-fs"
            anchors.fill: parent
            focus: true
            activeFocusOnTab: true

            // By key code; modifiers are not looked at.
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Escape) {
                    event.accepted = true
                    root.dismiss()
                } else {
                    event.accepted = false
                }
            }

            ColumnLayout {
                id: rows
                anchors.fill: parent
                anchors.margins: 28
                spacing: 16

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 34
                    spacing: 12

                    DialogBadge {}

                    DialogText {
                        objectName: "err_title"
                        Layout.alignment: Qt.AlignVCenter
                        text: root.error_title
                        font.pixelSize: 17
                        font.weight: 620
                        elide: Text.ElideRight
                        color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                    }
                }

                Flickable {
                    id: message_area
                    objectName: "err_message_area"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentWidth: width
                    contentHeight: message.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    // In the card's right padding, so that it never covers the text.
                    ScrollBar.vertical: ScrollBar {
                        objectName: "err_scroll_bar"
                        parent: keys
                        x: rows.x + message_area.x + message_area.width + 9
                        y: rows.y + message_area.y
                        height: message_area.height
                        policy: message_area.contentHeight > message_area.height + 0.5 ? ScrollBar.AlwaysOn
                                                                                       : ScrollBar.AlwaysOff
                        contentItem: Rectangle {
                            implicitWidth: 6
                            radius: 3
                            color: Theme.is_dark ? "#59ffffff" : "#47000000"
                        }
                    }

                    DialogText {
                        id: message
                        objectName: "err_message"
                        width: parent.width
                        wraps: true
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                        verticalAlignment: Text.AlignTop
                        text: root.error_text
                        color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32

                    Item {
                        Layout.fillWidth: true
                    }

                    ModernButton {
                        objectName: "err_dismiss"
                        text: "Dismiss"
                        primary: true
                        onClicked: root.dismiss()
                    }
                }
            }
        }
    }
}
