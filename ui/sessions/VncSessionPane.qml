import QtQuick
import Quintaris

// The VNC session view bound to the shown tab. The main window loads it by its file name when it
// first shows it, so that a window that never shows it does not load its types.
VncSessionView {
    toolbar_pinned: App.toolbar_pinned
    active_connection_tab: App.active_connection_tab
    // Qt 6.4 declares no QML type for QImage, so the linter cannot check these pictures (nor the
    // picture's lock, a C++ value the QML only hands on).
    // qmllint disable type
    active_vnc_frame: App.active_vnc_frame
    active_vnc_frame_lock: App.active_vnc_frame_lock
    vnc_pointer_image: App.vnc_pointer_image
    // qmllint enable type
    active_vnc_frame_damage: App.active_vnc_frame_damage
    vnc_pointer_hotspot_x: App.vnc_pointer_hotspot_x
    vnc_pointer_hotspot_y: App.vnc_pointer_hotspot_y
    vnc_pointer_visible: App.vnc_pointer_visible
    vnc_is_connecting: App.vnc_is_connecting
    vnc_banner: App.vnc_banner
    vnc_view_only: App.vnc_view_only
    vnc_view_only_locked: App.vnc_view_only_locked
    onEdited: (name, value) => App[name] = value
}
