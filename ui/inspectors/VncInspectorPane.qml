import QtQuick
import Quintaris

// The VNC inspector bound to the selected entry. The main window loads it by its file name when it
// first shows it, so that a window that never shows it does not load its types.
VncInspector {
    selected_server_id: App.selected_server_id
    selected_server_name: App.selected_server_name
    save_feedback: App.save_feedback
    loading: App.server_details_loading
    saving: App.server_details_saving
    connection_error: App.connection_error
    details_id: App.server_details_id
    load_error: App.server_details_error
    password_state: App.server_password_state
    vnc_clipboard_locked: App.vnc_clipboard_locked
    vnc_unencrypted_locked: App.vnc_unencrypted_locked
    vnc_view_only_locked: App.vnc_view_only_locked
    vnc_port_valid: App.vnc_port_valid
    server_ip: App.server_ip
    server_port: App.server_port
    server_username: App.server_username
    server_password: App.server_password
    vnc_security_mode: App.vnc_security_mode
    vnc_view_only: App.vnc_view_only
    vnc_shared_session: App.vnc_shared_session
    vnc_color_depth: App.vnc_color_depth
    vnc_enable_clipboard: App.vnc_enable_clipboard
    onEdited: (name, value) => App[name] = value
    onReload_details: id => App.vnc_load_details(id)
}
