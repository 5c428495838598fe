import QtQuick
import QtQuick.Layouts
import Quintaris

// Asks once whether crash reports may be sent; the topmost overlay. Escape counts as
// "No thanks". The answer goes out through `answered`; the owner hides the dialog.
Item {
    id: root

    signal answered(bool allow)

    readonly property color faint_ink: Theme.is_dark ? "#84848b" : "#707077"

    ModalFrame {
        card_width: 460
        card_height: 308
        backdrop.objectName: "consent-backdrop-ta"

        FocusScope {
            objectName: "consent-fs"
            anchors.fill: parent
            focus: true
            activeFocusOnTab: true
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Escape || event.text === "\u001b") {
                    event.accepted = true
                    root.answered(false)
                } else {
                    event.accepted = false
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 28
            spacing: 14

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(34, title.implicitHeight)
                spacing: 12

                DialogBadge {
                    glyph: "?"
                    tint: "#0a84ff"
                    Layout.alignment: Qt.AlignTop
                }
                DialogText {
                    id: title
                    Layout.fillWidth: false
                    Layout.fillHeight: true
                    text: "Help improve Quintaris"
                    font.pixelSize: 17
                    font.weight: 620
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                }
                Item {
                    Layout.fillWidth: true
                }
            }

            DialogText {
                wraps: true
                text: "May we send diagnostic crash reports when Quintaris stops unexpectedly? They help us fix stability issues faster."
                color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: details.implicitHeight + 24
                radius: 8
                border.width: 1
                color: Theme.is_dark ? "#161618" : "#ffffff"
                border.color: Theme.is_dark ? "#21ffffff" : "#21000000"

                ColumnLayout {
                    id: details
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 4

                    DialogText {
                        wraps: true
                        font.pixelSize: 11
                        color: root.faint_ink
                        text: "• Reports contain the error, app version, OS details and recent log lines, with your home-directory path removed. They never include your passwords or session contents."
                    }
                    DialogText {
                        wraps: true
                        font.pixelSize: 11
                        color: root.faint_ink
                        text: "• Sent to our crash-reporting provider (Sentry, United States). You can change this any time from the Help (?) button."
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Item {
                    Layout.fillWidth: true
                }
                ModernButton {
                    text: "No thanks"
                    onClicked: root.answered(false)
                }
                ModernButton {
                    text: "Allow crash reports"
                    onClicked: root.answered(true)
                }
            }
        }
    }
}
