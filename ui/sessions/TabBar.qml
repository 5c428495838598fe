import QtQuick
import QtQuick.Layouts
import Quintaris

// The 48 px strip above the main area: sidebar toggle, inspector tab, the RDP, SSH and VNC tab
// strips, then the microphone indicator, help and the appearance toggle at the right end. The
// strips clip and scroll when they outgrow the bar, so the right-hand buttons always stay on it.
Rectangle {
    id: root

    property int active_tab_id: -1
    property var rdp_tab_rows: null
    property var ssh_tab_rows: null
    property var vnc_tab_rows: null
    property bool mic_indicator_visible: false
    property bool sidebar_visible: true

    signal switch_rdp_tab(int id)
    signal switch_ssh_tab(int id)
    signal switch_vnc_tab(int id)
    signal close_rdp_tab(int id)
    signal close_ssh_tab(int id)
    signal close_vnc_tab(int id)
    signal toggle_sidebar
    signal theme_changed(bool dark)
    signal help_requested

    readonly property color line_color: Theme.is_dark ? "#18ffffff" : "#16000000"
    readonly property color icon_color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
    readonly property bool inspector_active: active_tab_id === -1

    // Scrolls the clipped strips so that `row` is fully on the bar and clear of the arrow at a
    // cut edge, which would hide its close button; at either end of the strips there is no arrow,
    // and scroll_to stops there. Until the bar has laid the strips out there is nothing to
    // scroll; the row asks again once it has its place.
    function reveal(row) {
        if (strips_view.width <= 0 || row.width <= 0)
            return
        const left = row.mapToItem(strips, 0, 0).x - more_left.width
        const right = row.mapToItem(strips, 0, 0).x + row.width + more_right.width
        if (left < strips_view.contentX)
            scroll_to(left)
        else if (right > strips_view.contentX + strips_view.width)
            scroll_to(right - strips_view.width)
    }

    function scroll_to(x) {
        strips_view.contentX = Math.max(0, Math.min(strips_view.contentWidth - strips_view.width, x))
    }

    function flip_theme() {
        Theme.is_dark = !Theme.is_dark
        root.theme_changed(Theme.is_dark)
    }

    implicitHeight: 48
    height: 48
    color: Theme.is_dark ? "#161618" : "#ffffff"

    Rectangle {
        y: 47
        width: root.width
        height: 1
        color: root.line_color
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8

        TabBarButton {
            objectName: "sidebar_toggle"
            Layout.alignment: Qt.AlignVCenter
            accessible_name: root.sidebar_visible ? "Hide sidebar" : "Show sidebar"
            touch.objectName: "toggle-ta"
            onClicked: root.toggle_sidebar()
            AppIcon {
                anchors.fill: parent
                name: "panel"
                size: 17
                color: root.icon_color
            }
        }

        Rectangle {
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 1
            Layout.preferredHeight: 22
            color: root.line_color
        }

        Rectangle {
            id: insp_tab
            objectName: "insp-tab"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: Math.ceil(insp_label.implicitWidth) + 26
            Layout.minimumWidth: Math.ceil(insp_label.implicitWidth) + 26
            Layout.preferredHeight: 32
            radius: 8
            color: root.inspector_active ? (Theme.is_dark ? "#222224" : "#f3f3f5")
                                         : insp_ta.has_hover ? (Theme.is_dark ? "#2a2a2d" : "#eeeef0") : "transparent"
            border.width: root.inspector_active || insp_ta.has_focus ? 1 : 0
            border.color: insp_ta.has_focus ? Qt.rgba(10 / 255, 132 / 255, 1, 0.5) : root.line_color

            Accessible.role: Accessible.PageTab
            Accessible.name: "Inspector"
            Accessible.checkable: true
            Accessible.checked: root.inspector_active
            Accessible.onPressAction: root.switch_rdp_tab(-1)

            FocusTouchArea {
                id: insp_ta
                objectName: "insp-ta"
                anchors.fill: parent
                onClicked: root.switch_rdp_tab(-1)
            }

            Text {
                id: insp_label
                x: 12
                width: parent.width - 26
                height: 32
                text: "Inspector"
                font.pixelSize: 13
                font.weight: 560
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                color: root.inspector_active ? (Theme.is_dark ? "#f5f5f7" : "#1d1d1f") : root.icon_color
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // The strips, clipped where they outgrow the bar, with an arrow at each cut edge.
        Item {
            readonly property int row_count: (root.rdp_tab_rows ? root.rdp_tab_rows.count : 0)
                                             + (root.ssh_tab_rows ? root.ssh_tab_rows.count : 0)
                                             + (root.vnc_tab_rows ? root.vnc_tab_rows.count : 0)
            visible: row_count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: strips.implicitWidth
            Layout.maximumWidth: strips.implicitWidth

            Flickable {
                id: strips_view
                objectName: "strips"
                anchors.fill: parent
                clip: true
                contentWidth: strips.implicitWidth
                contentHeight: 48
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentWidth > width

                // A plain mouse wheel scrolls the strips sideways.
                WheelHandler {
                    onWheel: event => {
                        const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
                        root.scroll_to(strips_view.contentX - delta / 2)
                    }
                }

                RowLayout {
                    id: strips
                    height: 48
                    spacing: 8

                    Repeater {
                        model: root.rdp_tab_rows
                        delegate: TabRow {
                            required property var model
                            kind: "rdp"
                            tab_id: model.id
                            tab_name: model.name
                            status: model.status
                            active_tab_id: root.active_tab_id // qmllint disable unqualified
                            strip_width: strips_view.width // qmllint disable unqualified
                            onSwitch_requested: tab => root.switch_rdp_tab(tab)
                            onClose_requested: tab => root.close_rdp_tab(tab)
                            onWants_reveal: root.reveal(this)
                        }
                    }

                    Repeater {
                        model: root.ssh_tab_rows
                        delegate: TabRow {
                            required property var model
                            kind: "ssh"
                            tab_id: model.id
                            tab_name: model.name
                            status: model.status
                            active_tab_id: root.active_tab_id // qmllint disable unqualified
                            strip_width: strips_view.width // qmllint disable unqualified
                            onSwitch_requested: tab => root.switch_ssh_tab(tab)
                            onClose_requested: tab => root.close_ssh_tab(tab)
                            onWants_reveal: root.reveal(this)
                        }
                    }

                    Repeater {
                        model: root.vnc_tab_rows
                        delegate: TabRow {
                            required property var model
                            kind: "vnc"
                            tab_id: model.id
                            tab_name: model.name
                            status: model.status
                            active_tab_id: root.active_tab_id // qmllint disable unqualified
                            strip_width: strips_view.width // qmllint disable unqualified
                            onSwitch_requested: tab => root.switch_vnc_tab(tab)
                            onClose_requested: tab => root.close_vnc_tab(tab)
                            onWants_reveal: root.reveal(this)
                        }
                    }
                }
            }

            StripEdge {
                id: more_left
                objectName: "more_left"
                shown: strips_view.contentX > 0.5
                leading: true
                onClicked: root.scroll_to(strips_view.contentX - strips_view.width * 0.8)
            }

            StripEdge {
                id: more_right
                objectName: "more_right"
                x: parent.width - width
                shown: strips_view.contentX + strips_view.width < strips_view.contentWidth - 0.5
                onClicked: root.scroll_to(strips_view.contentX + strips_view.width * 0.8)
            }
        }

        Item {
            objectName: "spacer"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: 0
        }

        Loader {
            objectName: "mic_indicator"
            active: root.mic_indicator_visible
            visible: active
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            sourceComponent: Rectangle {
                readonly property color red: Theme.is_dark ? "#ff453a" : "#ff3b30"
                width: 30
                height: 30
                radius: 7
                border.width: 1
                color: Qt.rgba(red.r, red.g, red.b, 0.15)
                border.color: Qt.rgba(red.r, red.g, red.b, 0.35)
                Accessible.role: Accessible.Graphic
                Accessible.name: "Microphone active"
                AppIcon {
                    anchors.fill: parent
                    name: "mic"
                    size: 16
                    color: parent.red
                }
            }
        }

        TabBarButton {
            objectName: "help_button"
            Layout.alignment: Qt.AlignVCenter
            accessible_name: "Help"
            touch.objectName: "help-ta"
            onClicked: root.help_requested()
            Text {
                anchors.centerIn: parent
                text: "?"
                font.pixelSize: 16
                font.weight: 700
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: root.icon_color
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        TabBarButton {
            objectName: "appearance_toggle"
            Layout.alignment: Qt.AlignVCenter
            accessible_name: Theme.is_dark ? "Switch to light appearance" : "Switch to dark appearance"
            touch.objectName: "appearance-ta"
            onClicked: root.flip_theme()
            AppIcon {
                objectName: "appearance_icon"
                anchors.fill: parent
                name: Theme.is_dark ? "sun" : "moon"
                size: 16
                color: root.icon_color
            }
        }
    }
}
