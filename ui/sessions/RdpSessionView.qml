import QtQuick
import QtQuick.Layouts
import Quintaris

// The view of the shown RDP session; fills the main area. Looks the same in both themes.
// Qt 6.4 declares no QML type for QImage, so the linter cannot type the aliases of the pictures,
// which it reports at the root object.
// qmllint disable alias
Rectangle {
    id: root

    property int active_connection_tab: -1
    // The pictures go straight to the items that show them: a `var` property of a view unloaded as
    // its session's tab closes keeps its picture with the JavaScript engine until the engine next
    // collects its garbage, a whole desktop's pixels for each session closed meanwhile.
    property alias active_rdp_frame: frame.image
    property alias active_rdp_frame_damage: frame.damage
    property alias active_rdp_frame_lock: frame.pixels_lock
    property alias active_pointer_image: pointer.image
    // qmllint enable alias
    property int active_pointer_hotspot_x: 0
    property int active_pointer_hotspot_y: 0
    property bool active_pointer_visible: false
    property bool is_connecting: false
    property string rdp_notice: ""

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property bool toolbar_pinned: false

    property real last_reported_width: -1.0
    property real last_reported_height: -1.0
    property bool near_toolbar: false
    property real last_move_x: -1
    property real last_move_y: -1
    property real spinner_phase
    // The local pointer is over the picture, or a button pressed on it is still held (the drag
    // goes on beyond its edges): the remote cursor is drawn only then.
    readonly property bool pointer_on_picture: ta.containsMouse || ta.pressed

    signal edited(string name, var value)
    signal rdp_key_event(string text, bool pressed, int x_keycode, int locks)
    signal rdp_mouse_event(real x, real y, real view_width, real view_height, int button, bool pressed, bool move)
    signal rdp_scroll_event(real x, real y, real view_width, real view_height, real dx, real dy)
    signal rdp_resize(real width, real height)
    signal rdp_focus_lost
    signal send_cad
    signal close_tab(int tab_id)
    signal toolbar_pin_changed(bool pinned)

    color: "#000000"
    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight

    function note_pointer(x, y) {
        near_toolbar = toolbar.in_zone(x, y)
        if (near_toolbar) toolbar.revealed = true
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
        size_changed()
    }
    onWidthChanged: size_changed()
    onHeightChanged: size_changed()

    // Reports the view's size when it differs from the last report; true when it did.
    function report_size() {
        const w = root.width, h = root.height
        if (w <= 0 || h <= 0) return false
        if (Math.abs(w - last_reported_width) < 1e-6 && Math.abs(h - last_reported_height) < 1e-6) return false
        last_reported_width = w
        last_reported_height = h
        root.rdp_resize(w, h)
        return true
    }
    function size_changed() {
        if (!resize_timer.running) resize_timer.start()
    }

    NumberAnimation on spinner_phase {
        running: root.is_connecting
        from: 0.0
        to: 8.0
        duration: 1000
        loops: Animation.Infinite
    }

    SessionKeys {
        id: fs
        objectName: "fs"
        anchors.fill: parent
        focus: true
        onKey_event: (text, pressed, x_keycode, keysym, locks) => root.rdp_key_event(text, pressed,
                                                                                          x_keycode, locks)
        onActiveFocusChanged: if (!activeFocus) root.rdp_focus_lost()

        FrameImage {
            id: frame
            objectName: "frame"
            anchors.fill: parent
            Accessible.role: Accessible.Graphic

            MouseArea {
                id: ta
                objectName: "ta"
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                cursorShape: root.active_pointer_visible ? Qt.BlankCursor : Qt.ArrowCursor
                onPressed: mouse => {
                    fs.forceActiveFocus()
                    root.rdp_mouse_event(mouse.x, mouse.y, root.width, root.height, root.button_code(mouse.button),
                                         true, false)
                }
                onReleased: mouse => {
                    root.rdp_mouse_event(mouse.x, mouse.y, root.width, root.height, root.button_code(mouse.button),
                                         false, false)
                    hover_timer.start()
                }
                onContainsMouseChanged: if (containsMouse) hover_timer.start()
                onPositionChanged: mouse => {
                    if (mouse.buttons === Qt.NoButton) {
                        if (!hover_timer.running) hover_timer.start()
                        return
                    }
                    root.note_pointer(mouse.x, mouse.y)
                    if (!root.near_toolbar)
                        root.rdp_mouse_event(mouse.x, mouse.y, root.width, root.height, 0, false, true)
                }
                onWheel: wheel => {
                    root.rdp_scroll_event(wheel.x, wheel.y, root.width, root.height, wheel.angleDelta.x / 2,
                                          wheel.angleDelta.y / 2)
                    wheel.accepted = true
                }
            }

            FrameImage {
                id: pointer
                objectName: "pointer"
                visible: root.active_pointer_visible && root.pointer_on_picture
                x: ta.mouseX - root.active_pointer_hotspot_x
                y: ta.mouseY - root.active_pointer_hotspot_y
                width: implicitWidth
                height: implicitHeight
            }
        }
    }

    // Where the pointer rests with no button held (after it moved, entered or let go of a button)
    // is sampled at most every 16 ms and sent as a move; a pointer at rest costs nothing.
    Timer {
        id: hover_timer
        objectName: "hover_timer"
        interval: 16
        onTriggered: {
            const x = ta.mouseX, y = ta.mouseY
            root.note_pointer(x, y)
            if (Math.abs(x - root.last_move_x) < 1e-6 && Math.abs(y - root.last_move_y) < 1e-6) return
            root.last_move_x = x
            root.last_move_y = y
            if (!root.near_toolbar) root.rdp_mouse_event(x, y, root.width, root.height, 0, false, true)
        }
    }

    // A new size goes to the session once the event that brought it is handled (the tab it is for
    // is the active one by then), and while the view goes on changing size, at most every 100 ms:
    // a drag reports its sizes as it goes, and its last one always. The session sends the server
    // only what it can apply.
    Timer {
        id: resize_timer
        objectName: "resize_timer"
        interval: 0
        onTriggered: {
            interval = root.report_size() ? 100 : 0
            if (interval > 0) start()
        }
    }

    SessionToolbar {
        id: toolbar
        anchors.fill: parent
        pinned: root.toolbar_pinned
        connecting: root.is_connecting
        pointer_in_zone: root.near_toolbar && ta.containsMouse
        buttons_hovered: btn_disc.hovered || btn_cad.hovered || btn_pin.hovered

        ToolbarDivider {}
        SessionButton {
            id: btn_disc
            objectName: "btn-disc"
            Layout.alignment: Qt.AlignTop
            danger: true
            icon: "close"
            label: "Disconnect"
            enabled: toolbar.shown
            onClicked: root.close_tab(root.active_connection_tab)
        }
        ToolbarDivider {}
        SessionButton {
            id: btn_cad
            objectName: "btn-cad"
            Layout.alignment: Qt.AlignTop
            label: "Ctrl + Alt + Del"
            enabled: toolbar.shown
            onClicked: root.send_cad()
        }
        ToolbarDivider {}
        SessionButton {
            id: btn_pin
            objectName: "btn-pin"
            Layout.alignment: Qt.AlignTop
            icon: "pin"
            active: root.toolbar_pinned
            enabled: toolbar.shown
            onClicked: {
                const pinned = !root.toolbar_pinned
                root.edited("toolbar_pinned", pinned)
                root.toolbar_pin_changed(pinned)
            }
        }
    }

    Loader {
        objectName: "connecting_overlay"
        anchors.fill: parent
        active: root.is_connecting
        sourceComponent: ConnectingOverlay {
            spinner_phase: root.spinner_phase // qmllint disable unqualified
        }
    }

    // Above the connecting overlay: a note can come while the session is still being set up.
    Loader {
        objectName: "notice_row"
        active: root.rdp_notice !== ""
        visible: active
        x: 16
        width: root.width - 32
        height: Math.max(36, Math.min(implicitHeight, root.height - 32))
        y: root.height - 16 - height
        sourceComponent: SessionBanner {
            text: root.rdp_notice // qmllint disable unqualified
        }
    }
}
