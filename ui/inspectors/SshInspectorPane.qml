import QtQuick
import Quintaris

// The SSH inspector bound to the selected entry. The main window loads it by its file name when it
// first shows it, so that a window that never shows it does not load its types.
SshInspector {
    selected_server_id: App.selected_server_id
    selected_server_name: App.selected_server_name
    save_feedback: App.save_feedback
    loading: App.server_details_loading
    saving: App.server_details_saving
    details_id: App.server_details_id
    load_error: App.server_details_error
    ssh_agent_forwarding_locked: App.ssh_agent_forwarding_locked
    server_ip: App.server_ip
    server_port: App.server_port
    server_username: App.server_username
    ssh_identity_file: App.ssh_identity_file
    ssh_jump_host: App.ssh_jump_host
    ssh_keepalive: App.ssh_keepalive
    ssh_use_custom_key: App.ssh_use_custom_key
    ssh_use_jump_host: App.ssh_use_jump_host
    ssh_forward_agent: App.ssh_forward_agent
    onEdited: (name, value) => App[name] = value
    onReload_details: id => App.ssh_load_details(id)
}
