import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quintaris

// The connection-error dialog; covers the window while an error text is set. Dismiss, Return and
// Escape dismiss it once; a message longer than its area scrolls.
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

    ModalFrame {
        card_width: 420
        card_height: 210
        backdrop.objectName: "backdrop-ta"

        FocusScope {
            objectName: "err-fs"
            anchors.fill: parent
            focus: true
            activeFocusOnTab: true
            Component.onCompleted: forceActiveFocus()

            // By key code; modifiers are not looked at. Tab keeps the focus here, so that keys
            // never reach the controls behind the dialog.
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                    event.accepted = true
                    return
                }
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Escape) {
                    event.accepted = true
                    root.dismiss()
                } else {
                    event.accepted = false
                }
            }

            ColumnLayout {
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
                    objectName: "err_message_area"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    contentWidth: width
                    contentHeight: message.implicitHeight
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {
                        policy: ScrollBar.AsNeeded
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
