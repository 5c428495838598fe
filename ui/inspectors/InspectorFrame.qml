import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quintaris

// The body every connection inspector shares: its form (the frame's children, stacked 22 apart)
// scrolls above a fixed footer with the status line, Save and Connect. While the entry could not
// be read, a notice with the cause and "Try again" stands in for the form.
Item {
    id: frame

    default property alias content: content.data
    // Narrower than this the form scrolls sideways instead of shrinking.
    property real content_min_width: 416
    property int footer_height: 60
    // The divider takes a pixel of its own above the footer, or lies over the footer's top edge.
    property bool divider_apart: false

    property string save_feedback: ""
    property bool saving: false
    // The entry's stored values are on their way.
    property bool loading: false
    // Why the entry could not be read; "" when it could.
    property string load_error: ""
    property bool form_valid: false
    property string validation_message: ""
    property bool can_save: false
    property bool can_connect: false

    signal save_clicked
    signal connect_clicked
    signal reload_clicked

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            objectName: "load_error_slot"
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: frame.load_error !== ""
            visible: active
            sourceComponent: Item {
                ColumnLayout {
                    objectName: "load_error_notice"
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 56, 420)
                    spacing: 10

                    Text {
                        Layout.fillWidth: true
                        text: "This connection could not be read"
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: 600
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "load_error_text"
                        Layout.fillWidth: true
                        text: frame.load_error // qmllint disable unqualified
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    ModernButton {
                        objectName: "reload_button"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 6
                        text: "Try again"
                        onClicked: frame.reload_clicked() // qmllint disable unqualified
                    }
                }
            }
        }

        Flickable {
            id: scroller
            objectName: "scroller"
            visible: frame.load_error === ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 50
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: Math.max(width, frame.content_min_width)
            contentHeight: Math.max(height, 24 + content.implicitHeight + 28)
            ScrollBar.vertical: ScrollBar {
                objectName: "vertical_bar"
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            ScrollBar.horizontal: ScrollBar {
                objectName: "horizontal_bar"
                policy: scroller.contentWidth > scroller.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }

            // What the load brings replaces the form: until it has come, the form takes no input.
            ColumnLayout {
                id: content
                objectName: "content"
                x: 28
                y: 24
                width: scroller.contentWidth - 56
                spacing: 22
                enabled: !frame.loading
            }
        }

        Rectangle {
            objectName: "divider"
            visible: frame.divider_apart
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 1 : 0
            color: Theme.is_dark ? "#18ffffff" : "#16000000"
        }

        Rectangle {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.preferredHeight: frame.footer_height
            Layout.minimumHeight: frame.footer_height
            Layout.maximumHeight: frame.footer_height
            color: Theme.is_dark ? "#161618" : "#ffffff"

            Rectangle {
                visible: !frame.divider_apart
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
                    objectName: "status_line"
                    readonly property string kind: frame.saving ? "saving"
                                                   : frame.loading ? "loading"
                                                   : frame.load_error !== "" ? "unread"
                                                   : frame.save_feedback !== "" ? "feedback"
                                                   : frame.form_valid ? "hint" : "invalid"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: implicitWidth
                    text: kind === "saving" ? "Saving\u2026"
                          : kind === "loading" ? "Loading\u2026"
                          : kind === "unread" ? "Not loaded"
                          : kind === "feedback" ? frame.save_feedback
                          : kind === "hint" ? "Changes apply on next connect" : frame.validation_message
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: kind === "feedback" ? 560 : 400
                    // A save's feedback is green when it tells of a save, red when it tells why
                    // none was made.
                    color: kind === "feedback" && frame.save_feedback.startsWith("Saved") ? "#28c840"
                           : kind === "hint" || kind === "saving" || kind === "loading" || kind === "unread"
                             ? (Theme.is_dark ? "#84848b" : "#707077")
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
                    is_enabled: frame.can_save
                    onClicked: frame.save_clicked()
                }

                ModernButton {
                    objectName: "connect_button"
                    text: "Connect"
                    icon: "zap"
                    primary: true
                    is_enabled: frame.can_connect
                    onClicked: frame.connect_clicked()
                }
            }
        }
    }
}
