import QtQuick

// The terminal of the shown SSH session; fills the main area.
Item {
    id: root

    property var terminal_rows: null
    property var terminal_slots: null
    property var terminal_selection: null
    property string terminal_banner: ""
    property int terminal_cursor_col: 0
    property int terminal_cursor_row: 0
    property bool terminal_cursor_visible: true
    property real terminal_font_size: 15
    property int terminal_scroll_history: 0
    property int terminal_scroll_offset: 0

    signal ssh_key(string key, bool ctrl, bool alt, bool shift, bool meta)
    signal ssh_wheel(real delta, bool ctrl, real x, real y)
    signal ssh_mouse_down(real x, real y)
    signal ssh_mouse_drag(real x, real y)
    signal ssh_mouse_up
    signal ssh_copy
    signal ssh_paste
    signal ssh_zoom(int step)
    signal ssh_area_resized(real width, real height)
    signal switch_tab(int tab_id)
}
