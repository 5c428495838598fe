import QtQuick
import QtQuick.Layouts
import Quintaris

// The view of the shown VNC session; fills the main area. The remote desktop scaled to fit with
// the remote cursor drawn at the local pointer, keys, pointer and wheel handed to the controller,
// the floating toolbar, the banner row with the session's error and the connecting overlay.
// Looks the same in both themes.
// Qt 6.4 declares no QML type for QImage, so the linter cannot type the aliases of the picture,
// which it reports at the root object.
// qmllint disable alias
Rectangle {
    id: root

    property int active_connection_tab: 0
    // The pictures go straight to the items that show them: a `var` property of a view unloaded as
    // its session's tab closes keeps its picture with the JavaScript engine until the engine next
    // collects its garbage, a whole desktop's pixels for each session closed meanwhile.
    property alias active_vnc_frame: frame.image
    property alias active_vnc_frame_damage: frame.damage
    property alias active_vnc_frame_lock: frame.pixels_lock
    // qmllint enable alias
    property var vnc_pointer_image: null
    property int vnc_pointer_hotspot_x: 0
    property int vnc_pointer_hotspot_y: 0
    property bool vnc_pointer_visible: false
    property bool vnc_is_connecting: false
    property string vnc_banner: ""
    property bool vnc_view_only: false
    property bool vnc_view_only_locked: false

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property bool toolbar_pinned: false

    property bool in_reveal_zone: false
    property real spinner_phase
    readonly property bool remote_cursor_shown: vnc_pointer_visible && !vnc_view_only
    // The local pointer is over the picture, or a button pressed on it is still held (the drag
    // goes on beyond its edges): the remote cursor is drawn only then.
    readonly property bool pointer_on_picture: ta.containsMouse || ta.pressed

    signal edited(string name, var value)
    signal vnc_key_event(string text, bool pressed, int x_keycode, int keysym)
    signal vnc_mouse_event(real x, real y, real view_width, real view_height, int button, bool pressed, bool move)
    signal vnc_scroll_event(real x, real y, real view_width, real view_height, real dx, real dy)
    signal vnc_area_resized(real width, real height)
    signal vnc_send_cad
    signal vnc_send_super
    signal vnc_toggle_view_only
    signal vnc_release_input
    signal close_vnc_tab(int tab_id)
    signal toolbar_pin_changed(bool pinned)

    color: "#09090b"
    implicitWidth: frame.implicitWidth
    implicitHeight: frame.implicitHeight

    // RFB button mask bits: 1 left, 2 middle, 4 right.
    function button_mask(button) {
        if (button === Qt.LeftButton) return 1
        if (button === Qt.MiddleButton) return 2
        if (button === Qt.RightButton) return 4
        return 0
    }

    function pointer_moved(x, y) {
        in_reveal_zone = toolbar.in_zone(x, y)
        if (in_reveal_zone) {
            toolbar.revealed = true
            return
        }
        if (!vnc_view_only) vnc_mouse_event(x, y, width, height, 0, false, true)
    }

    onWidthChanged: if (completed) vnc_area_resized(width, height)
    onHeightChanged: if (completed) vnc_area_resized(width, height)
    onActive_connection_tabChanged: if (active_connection_tab >= 2000000) fs.forceActiveFocus()

    property bool completed: false
    // A new view tells its first size too, once it has one and is wired, so that the remote
    // desktop is asked for it as soon as the server takes one.
    function report_first_size() {
        if (width > 0 && height > 0) vnc_area_resized(width, height)
    }
    Component.onCompleted: {
        completed = true
        Qt.callLater(report_first_size) // qmllint disable type
    }

    NumberAnimation on spinner_phase {
        running: root.vnc_is_connecting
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
        onKey_event: (text, pressed, x_keycode, keysym) => {
            if (!root.vnc_view_only) root.vnc_key_event(text, pressed, x_keycode, keysym)
        }
        onActiveFocusChanged: if (!activeFocus) root.vnc_release_input()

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
                cursorShape: root.remote_cursor_shown ? Qt.BlankCursor : Qt.ArrowCursor
                onPressed: mouse => {
                    fs.forceActiveFocus()
                    if (!root.vnc_view_only)
                        root.vnc_mouse_event(mouse.x, mouse.y, root.width, root.height,
                                             root.button_mask(mouse.button), true, false)
                }
                onReleased: mouse => {
                    if (!root.vnc_view_only)
                        root.vnc_mouse_event(mouse.x, mouse.y, root.width, root.height,
                                             root.button_mask(mouse.button), false, false)
                }
                // A press the window abandons (it lost the pointer) lets go of everything held.
                onCanceled: root.vnc_release_input()
                onPositionChanged: mouse => root.pointer_moved(mouse.x, mouse.y)
                onWheel: wheel => {
                    wheel.accepted = true
                    // One notch is 120 here and 60 to the controller.
                    if (!root.vnc_view_only)
                        root.vnc_scroll_event(wheel.x, wheel.y, root.width, root.height, wheel.angleDelta.x / 2,
                                              wheel.angleDelta.y / 2)
                }
            }

            Loader {
                objectName: "pointer"
                active: root.remote_cursor_shown && root.pointer_on_picture
                visible: active
                x: ta.mouseX - root.vnc_pointer_hotspot_x
                y: ta.mouseY - root.vnc_pointer_hotspot_y
                sourceComponent: FrameImage {
                    image: root.vnc_pointer_image // qmllint disable type unqualified
                    width: implicitWidth
                    height: implicitHeight
                }
            }
        }
    }

    SessionToolbar {
        id: toolbar
        anchors.fill: parent
        pinned: root.toolbar_pinned
        connecting: root.vnc_is_connecting
        pointer_in_zone: root.in_reveal_zone && ta.containsMouse
        buttons_hovered: btn_disc.hovered || btn_view.hovered || btn_pin.hovered

        ToolbarDivider {}
        SessionButton {
            id: btn_disc
            objectName: "btn-disc"
            Layout.alignment: Qt.AlignTop
            danger: true
            icon: "close"
            label: "Disconnect"
            enabled: toolbar.shown
            onClicked: root.close_vnc_tab(root.active_connection_tab)
        }
        ToolbarDivider {}
        SessionButton {
            id: btn_view
            objectName: "btn-view"
            Layout.alignment: Qt.AlignTop
            active_color: "#0d9488"
            icon: "eye"
            label: "View Only"
            active: root.vnc_view_only
            enabled: toolbar.shown && !root.vnc_view_only_locked
            onClicked: root.vnc_toggle_view_only()
        }
        ToolbarDivider {
            objectName: "extra_keys_divider"
            visible: !root.vnc_view_only
        }
        SessionButton {
            objectName: "btn-cad"
            Layout.alignment: Qt.AlignTop
            visible: !root.vnc_view_only
            label: "Ctrl + Alt + Del"
            enabled: toolbar.shown
            onClicked: root.vnc_send_cad()
        }
        SessionButton {
            objectName: "btn-sup"
            Layout.alignment: Qt.AlignTop
            visible: !root.vnc_view_only
            icon: "grid"
            label: "Super"
            enabled: toolbar.shown
            onClicked: root.vnc_send_super()
        }
        ToolbarDivider {}
        SessionButton {
            id: btn_pin
            objectName: "btn-pin"
            Layout.alignment: Qt.AlignTop
            active_color: "#0d9488"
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

    // The session's error, wrapped: the row grows with the message up to the view's height less
    // its margins, and a longer one scrolls. It lets every click through to the view (unless it
    // has to scroll).
    Loader {
        objectName: "banner_row"
        active: root.vnc_banner !== ""
        visible: active
        x: 16
        width: root.width - 32
        height: Math.max(36, Math.min(implicitHeight, root.height - 32))
        y: root.height - 16 - height
        sourceComponent: SessionBanner {
            text: root.vnc_banner // qmllint disable unqualified
        }
    }

    Loader {
        objectName: "connecting_overlay"
        anchors.fill: parent
        active: root.vnc_is_connecting
        sourceComponent: ConnectingOverlay {
            spinner_phase: root.spinner_phase // qmllint disable unqualified
            title: "Connecting VNC\u2026"
            subtitle: "Negotiating RFB 3.8 session"
            icon: "layers"
            accent: "#14b8a6"
            accent_deep: "#0d9488"
            glow: "#6614b8a6"
        }
    }
}
