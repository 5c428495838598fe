import QtQuick
import Quintaris

// The RDP session view bound to the shown tab. The main window loads it by its file name when it
// first shows it, so that a window that never shows it does not load its types.
RdpSessionView {
    toolbar_pinned: App.toolbar_pinned
    active_connection_tab: App.active_connection_tab
    // Qt 6.4 declares no QML type for QImage, so the linter cannot check these pictures (nor the
    // picture's lock, a C++ value the QML only hands on).
    // qmllint disable type
    active_rdp_frame: App.active_rdp_frame
    active_pointer_image: App.active_pointer_image
    active_rdp_frame_lock: App.active_rdp_frame_lock
    // qmllint enable type
    active_rdp_frame_damage: App.active_rdp_frame_damage
    active_pointer_hotspot_x: App.active_pointer_hotspot_x
    active_pointer_hotspot_y: App.active_pointer_hotspot_y
    active_pointer_visible: App.active_pointer_visible
    rdp_notice: App.rdp_notice
    is_connecting: App.is_connecting
    onEdited: (name, value) => App[name] = value
}
