import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quintaris

// The settings form of the selected RDP connection: a scrolling column with the header card and
// the four sections, over a fixed footer with the status line, Save and Connect.
Item {
    id: form

    property var inspector: null

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: scroller
            objectName: "scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: Math.max(width, content.min_width)
            contentHeight: Math.max(height, content.implicitHeight)
            ScrollBar.vertical: ScrollBar {
                objectName: "vertical_bar"
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            ScrollBar.horizontal: ScrollBar {
                objectName: "horizontal_bar"
                policy: scroller.contentWidth > scroller.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            ColumnLayout {
                id: content
                objectName: "content"
                readonly property real min_width: 56 + Math.max(header.Layout.minimumWidth, 360)
                x: 28
                y: 24
                width: scroller.contentWidth - 56
                spacing: 22

                InspectorHeader {
                    id: header
                    objectName: "header"
                    Layout.fillWidth: true
                    inspector: form.inspector
                }
                ConnectionSection { objectName: "connection_section"; Layout.fillWidth: true; inspector: form.inspector }
                CredentialsSection { objectName: "credentials_section"; Layout.fillWidth: true; inspector: form.inspector }
                DisplaySection { objectName: "display_section"; Layout.fillWidth: true; inspector: form.inspector }
                DevicesSection { objectName: "devices_section"; Layout.fillWidth: true; inspector: form.inspector }
                Item { Layout.preferredHeight: 4 }
            }
        }

        Rectangle {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            Layout.minimumHeight: 60
            Layout.maximumHeight: 60
            color: Theme.is_dark ? "#161618" : "#ffffff"

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.is_dark ? "#18ffffff" : "#16000000"
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 28
                anchors.rightMargin: 28
                spacing: 10

                Text {
                    id: status_line
                    objectName: "status_line"
                    readonly property string kind: form.inspector.saving ? "saving"
                                                   : form.inspector.save_feedback !== "" ? "feedback"
                                                   : form.inspector.form_valid ? "hint" : "invalid"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: implicitWidth
                    text: kind === "saving" ? "Saving\u2026"
                          : kind === "feedback" ? form.inspector.save_feedback
                          : kind === "hint" ? "Changes apply on next connect" : form.inspector.validation_message
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: kind === "feedback" ? 560 : 400
                    color: kind === "feedback" ? "#28c840"
                           : kind === "hint" || kind === "saving" ? (Theme.is_dark ? "#84848b" : "#707077")
                                             : (Theme.is_dark ? "#ff453a" : "#ff3b30")
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                ModernButton {
                    objectName: "save_button"
                    text: "Save"
                    icon: "save"
                    is_enabled: form.inspector.can_save
                    onClicked: form.inspector.save_action()
                }

                ModernButton {
                    objectName: "connect_button"
                    text: "Connect"
                    icon: "zap"
                    primary: true
                    is_enabled: form.inspector.can_connect
                    onClicked: form.inspector.connect_action()
                }
            }
        }
    }
}
