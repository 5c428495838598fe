import QtQuick
import Quintaris

// The terminal view bound to the shown SSH tab. The main window loads it by its file name when it
// first shows it, so that a window that never shows it does not load its types.
TerminalView {
    // The terminal's cell, measured from the main window's probe as the SSH controller measures
    // it, so the view draws the grid the controller sizes (9 x 18 until the probe has a size).
    readonly property bool probed: App.terminal_probe_w / 80 > 1 && App.terminal_probe_h > 1

    rows: App.terminal_rows
    slots: App.terminal_slots
    selection: App.terminal_selection
    cursor_col: App.terminal_cursor_col
    cursor_row: App.terminal_cursor_row
    cursor_cols: App.terminal_cursor_cols
    cursor_visible: App.terminal_cursor_visible
    cell_width: probed ? App.terminal_probe_w / 80 : 9
    cell_height: probed ? App.terminal_probe_h : 18
    font_size: App.terminal_font_size
    scroll_history: App.terminal_scroll_history
    scroll_offset: App.terminal_scroll_offset
    banner: App.terminal_banner
    cursor_color: "#D4D4D4"
    background: "#1E1E1E"
    onKey: (text, control, alt, shift, meta) => App.ssh_key(text, control, alt, shift, meta)
    onCopy: App.ssh_copy()
    onPaste: App.ssh_paste()
    onZoom: step => App.ssh_zoom(step)
    onLeave: App.switch_tab(-1)
    onMouse_down: (x, y) => App.ssh_mouse_down(x, y)
    onMouse_drag: (x, y) => App.ssh_mouse_drag(x, y)
    onMouse_up: App.ssh_mouse_up()
    onWheel: (delta_y, control, x, y) => App.ssh_wheel(delta_y, control, x, y)
}
