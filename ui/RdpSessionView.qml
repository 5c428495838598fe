import QtQuick

// The view of the shown RDP session; fills the main area.
Item {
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

    signal edited(string name, var value)
    signal rdp_key_event(string key, bool pressed)
    signal rdp_mouse_event(real x, real y, real view_width, real view_height, int button, bool pressed, bool move)
    signal rdp_scroll_event(real x, real y, real view_width, real view_height, real dx, real dy)
    signal rdp_resize(real width, real height)
    signal rdp_focus_lost
    signal send_cad
    signal close_tab(int tab_id)
    signal toolbar_pin_changed(bool pinned)
}
