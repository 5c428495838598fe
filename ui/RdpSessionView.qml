import QtQuick
import Quintaris

// The view of the shown RDP session; fills the main area.
Rectangle {
    id: root

    property int active_connection_tab: -1
    property var active_rdp_frame: null
    property var active_pointer_image: null
    property int active_pointer_hotspot_x: 0
    property int active_pointer_hotspot_y: 0
    property bool active_pointer_visible: false
    property bool is_connecting: false

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property bool toolbar_pinned: false

    property real last_reported_width: -1.0
    property real last_reported_height: -1.0
    property real previous_poll_width: -1.0
    property real previous_poll_height: -1.0
    property bool toolbar_revealed: false
    readonly property bool toolbar_shown: toolbar_pinned || toolbar_revealed
    property real last_move_x: -1
    property real last_move_y: -1
    property real spinner_phase: 0.0

    signal edited(string name, var value)
    signal rdp_key_event(string key, bool pressed)
    signal rdp_mouse_event(real x, real y, real view_width, real view_height, int button, bool pressed, bool move)
    signal rdp_scroll_event(real x, real y, real view_width, real view_height, real dx, real dy)
    signal rdp_resize(real width, real height)
    signal rdp_focus_lost
    signal send_cad
    signal close_tab(int tab_id)
    signal toolbar_pin_changed(bool pinned)

    color: "#000000"

    function in_toolbar_zone(x, y) {
        return y < 52 && x > bar.x - 20 && x < bar.x + bar.implicitWidth + 20
    }

    function forward_key(event, pressed) {
        const text = RdpKeys.key_text(event.key, event.text, event.nativeScanCode, event.modifiers, pressed,
                                      event.isAutoRepeat)
        if (text !== null && text !== undefined) root.rdp_key_event(text, pressed)
        event.accepted = true
    }

    function button_code(button) {
        if (button === Qt.LeftButton) return 1
        if (button === Qt.RightButton) return 2
        if (button === Qt.MiddleButton) return 3
        return 0
    }

    onActive_connection_tabChanged: {
        if (active_connection_tab === -1) return
        fs.forceActiveFocus()
        last_reported_width = -1.0
        last_reported_height = -1.0
    }

    NumberAnimation on spinner_phase {
        running: root.is_connecting
        from: 0.0
        to: 8.0
        duration: 1000
        loops: Animation.Infinite
    }

    FocusScope {
        id: fs
        objectName: "fs"
        anchors.fill: parent
        focus: true
        Keys.onPressed: event => root.forward_key(event, true)
        Keys.onReleased: event => root.forward_key(event, false)
        onActiveFocusChanged: if (!activeFocus) root.rdp_focus_lost()
    }

    FrameImage {
        objectName: "frame"
        anchors.fill: parent
        image: root.active_rdp_frame
    }

    MouseArea {
        id: ta
        objectName: "ta"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        cursorShape: root.active_pointer_visible ? Qt.BlankCursor : Qt.ArrowCursor
        onPressed: mouse => {
            fs.forceActiveFocus()
            root.rdp_mouse_event(mouse.x, mouse.y, root.width, root.height, root.button_code(mouse.button), true, false)
        }
        onReleased: mouse => root.rdp_mouse_event(mouse.x, mouse.y, root.width, root.height,
                                                  root.button_code(mouse.button), false, false)
        onWheel: wheel => {
            root.rdp_scroll_event(wheel.x, wheel.y, root.width, root.height, wheel.angleDelta.x / 2,
                                  wheel.angleDelta.y / 2)
            wheel.accepted = true
        }
    }

    FrameImage {
        objectName: "pointer"
        visible: root.active_pointer_visible && ta.containsMouse
        image: root.active_pointer_image
        x: ta.mouseX - root.active_pointer_hotspot_x
        y: ta.mouseY - root.active_pointer_hotspot_y
        width: root.active_pointer_image ? root.active_pointer_image.width : 0
        height: root.active_pointer_image ? root.active_pointer_image.height : 0
    }

    Timer {
        objectName: "pointer_move_timer"
        interval: 16
        repeat: true
        running: ta.containsMouse
        onTriggered: {
            const x = ta.mouseX, y = ta.mouseY
            const zone = root.in_toolbar_zone(x, y)
            if (zone) root.toolbar_revealed = true
            if ((x !== root.last_move_x || y !== root.last_move_y) && !zone) {
                root.last_move_x = x
                root.last_move_y = y
                root.rdp_mouse_event(x, y, root.width, root.height, 0, false, true)
            }
        }
    }

    Timer {
        objectName: "toolbar_hide_timer"
        interval: 2500
        running: root.toolbar_revealed && !root.toolbar_pinned && !bar_hover.hovered
        onTriggered: root.toolbar_revealed = false
    }

    Timer {
        objectName: "resize_poll"
        interval: 250
        repeat: true
        running: true
        onTriggered: {
            const w = root.width, h = root.height
            const settled = Math.abs(w - root.previous_poll_width) < 1e-6 && Math.abs(h - root.previous_poll_height) < 1e-6
            const reported = Math.abs(w - root.last_reported_width) < 1e-6 && Math.abs(h - root.last_reported_height) < 1e-6
            if (w > 0 && h > 0 && settled && !reported) {
                root.last_reported_width = w
                root.last_reported_height = h
                root.rdp_resize(w, h)
            }
            root.previous_poll_width = w
            root.previous_poll_height = h
        }
    }

    Rectangle {
        objectName: "grip"
        visible: !root.toolbar_shown && !root.is_connecting
        x: bar.x + (bar.implicitWidth - 42) / 2
        y: 6
        width: 42
        height: 4
        radius: 2
        color: "#59FFFFFF"
    }

    Rectangle {
        id: bar
        objectName: "bar"
        visible: root.toolbar_shown
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        implicitWidth: bar_row.implicitWidth + 16
        width: implicitWidth
        height: bar_row.implicitHeight + 12
        radius: 10
        color: "#E61C1C1E"

        HoverHandler { id: bar_hover }

        Row {
            id: bar_row
            anchors.centerIn: parent
            spacing: 6
            ModernButton {
                objectName: "btn-cad"
                text: "Ctrl + Alt + Del"
                onClicked: root.send_cad()
            }
            ModernButton {
                objectName: "btn-disc"
                text: "Disconnect"
                danger: true
                onClicked: root.close_tab(root.active_connection_tab)
            }
            ModernButton {
                objectName: "btn-pin"
                icon: root.toolbar_pinned ? "pin-fill" : "pin"
                primary: root.toolbar_pinned
                onClicked: {
                    root.edited("toolbar_pinned", !root.toolbar_pinned)
                    root.toolbar_pin_changed(!root.toolbar_pinned)
                }
            }
        }
    }

    Loader {
        objectName: "connecting_overlay"
        anchors.fill: parent
        active: root.is_connecting
        sourceComponent: Item {
            Rectangle {
                anchors.fill: parent
                color: "#CC0B0B0C"
            }
            MouseArea {
                anchors.fill: parent
                enabled: true
            }
            Column {
                anchors.centerIn: parent
                spacing: 14
                Item {
                    width: root.width
                    height: 76
                    Item {
                        anchors.centerIn: parent
                        width: 76
                        height: 76
                        Repeater {
                            model: 8
                            Rectangle {
                                required property int index
                                readonly property real d: {
                                    let v = (index - root.spinner_phase + 8) % 8
                                    return v < 0 ? v + 8 : v
                                }
                                x: 34.5 + 32 * Math.sin(Math.PI / 4 * index)
                                y: 34.5 - 32 * Math.cos(Math.PI / 4 * index)
                                width: 7
                                height: 7
                                radius: 3.5
                                color: "#3A8DFF"
                                opacity: 0.15 + 0.85 * (1 - d / 8)
                            }
                        }
                        Rectangle {
                            x: 11
                            y: 11
                            width: 54
                            height: 54
                            radius: 14
                            gradient: Gradient {
                                GradientStop { position: 0.0; color: "#3A8DFF" }
                                GradientStop { position: 1.0; color: "#0A6CD8" }
                            }
                            AppIcon {
                                anchors.fill: parent
                                name: "monitor"
                                color: "#FFFFFF"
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
                    color: "#FFFFFF"
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Negotiating a secure session"
                    font.pixelSize: 13
                    color: "#A6FFFFFF"
                }
            }
        }
    }
}
