import QtQuick
import QtQuick.Layouts
import Quintaris

// The help dialog: version, session hints, where the crash log goes and the crash-report
// switch, which says so and does nothing in a build that has nowhere to send reports. It binds no
// key of its own; only "Close" closes it.
Item {
    id: root

    property string app_version: ""
    property string diagnostics_path: ""
    property bool crash_reporting_enabled: false
    property bool crash_reporting_available: true

    signal crash_reporting_toggled(bool enabled)
    signal close_requested

    readonly property color strong_ink: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
    readonly property color body_ink: Theme.is_dark ? "#9d9da3" : "#5f5f66"
    readonly property color faint_ink: Theme.is_dark ? "#84848b" : "#707077"

    ModalFrame {
        card_width: 460
        card_height: 565
        backdrop.objectName: "help-backdrop-ta"

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 28
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(34, titles.implicitHeight)
                spacing: 12

                DialogBadge {
                    glyph: "?"
                    tint: "#0a84ff"
                    Layout.alignment: Qt.AlignTop
                }

                ColumnLayout {
                    id: titles
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 0

                    DialogText {
                        text: "Quintaris"
                        font.pixelSize: 17
                        font.weight: 620
                        color: root.strong_ink
                    }
                    DialogText {
                        objectName: "help_version"
                        text: "Version " + root.app_version
                        font.pixelSize: 12
                        color: root.faint_ink
                    }
                    DialogText {
                        text: "Built with Qt Quick (qt.io)"
                        font.pixelSize: 12
                        color: root.faint_ink
                    }
                }
            }

            DialogText {
                text: "Keyboard & session"
                font.weight: 620
                color: root.strong_ink
            }
            DialogText {
                wraps: true
                text: "• Send Ctrl + Alt + Del with the button in the session toolbar (reveal it at the top edge of the remote screen).\n"
                      + "• While a session is focused, typing and shortcuts are forwarded to the remote desktop."
                color: root.body_ink
            }
            DialogText {
                text: "Diagnostics"
                font.weight: 620
                color: root.strong_ink
            }
            DialogText {
                wraps: true
                text: "If the app closes unexpectedly, a crash log is written to the path below \u2014 attach it to a bug report:"
                color: root.body_ink
            }
            DialogText {
                objectName: "help_path"
                wraps: true
                text: root.diagnostics_path
                font.pixelSize: 12
                color: root.faint_ink
            }

            Item {
                objectName: "crash_row"
                Layout.fillWidth: true
                Layout.minimumHeight: 22
                Layout.preferredHeight: 22
                Layout.maximumHeight: 22

                RowLayout {
                    anchors.fill: parent
                    spacing: 8
                    opacity: root.crash_reporting_available ? 1 : 0.45

                    Item {
                        Layout.preferredWidth: 18
                        Layout.fillHeight: true

                        Rectangle {
                            objectName: "crash-check"
                            y: 2
                            width: 18
                            height: 18
                            radius: 4
                            border.width: 1
                            color: root.crash_reporting_enabled ? "#0a84ff" : (Theme.is_dark ? "#161618" : "#ffffff")
                            border.color: root.crash_reporting_enabled ? "#0a84ff"
                                                                       : (Theme.is_dark ? "#21ffffff" : "#21000000")

                            Text {
                                objectName: "crash_check_mark"
                                x: (parent.width - width) / 2
                                y: (parent.height - height) / 2
                                visible: root.crash_reporting_enabled
                                text: "\u2713"
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: 800
                                color: "#ffffff"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                    }

                    DialogText {
                        objectName: "crash_label"
                        Layout.fillHeight: true
                        text: root.crash_reporting_available ? "Send diagnostic crash reports to help improve Quintaris"
                                                             : "Crash reporting is not available in this build"
                        font.pixelSize: 12
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        color: root.body_ink
                    }
                }

                MouseArea {
                    objectName: "crash_row_ta"
                    anchors.fill: parent
                    enabled: root.crash_reporting_available
                    onClicked: root.crash_reporting_toggled(!root.crash_reporting_enabled)
                }
            }

            ToolkitBadge {
                Layout.fillWidth: true
                Layout.preferredHeight: 96
                Layout.minimumHeight: 96
                Layout.maximumHeight: 96
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 0

                Item {
                    Layout.fillWidth: true
                }
                ModernButton {
                    text: "Close"
                    primary: true
                    onClicked: root.close_requested()
                }
            }
        }
    }
}
