import QtQuick

// The view of the shown VNC session; fills the main area.
Item {
    id: root

    property int active_connection_tab: -1
    property var active_vnc_frame: null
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

    signal edited(string name, var value)
    signal vnc_key_event(string key, bool pressed)
    signal vnc_mouse_event(real x, real y, real view_width, real view_height, int button, bool pressed, bool move)
    signal vnc_scroll_event(real x, real y, real view_width, real view_height, real dx, real dy)
    signal vnc_area_resized(real width, real height)
    signal vnc_send_cad
    signal vnc_send_super
    signal vnc_toggle_view_only
    signal close_vnc_tab(int tab_id)
    signal toolbar_pin_changed(bool pinned)
}
