import QtQuick

// The SSH connection inspector; fills the main area while an SSH connection is selected.
Item {
    id: root

    property int selected_server_id: -1
    property string selected_server_name: ""
    property string save_feedback: ""
    property bool ssh_agent_forwarding_locked: false

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property string server_ip: ""
    property string server_port: ""
    property string server_username: ""
    property string ssh_identity_file: ""
    property string ssh_jump_host: ""
    property string ssh_keepalive: "30"
    property bool ssh_use_custom_key: false
    property bool ssh_use_jump_host: false
    property bool ssh_forward_agent: false

    signal edited(string name, var value)
    signal save_ssh_details(int id, string host, string port, string username, string identity_file, string jump_host, string keepalive, bool forward_agent)
    signal connect_ssh(int id, string host, string port, string username, string identity_file, string jump_host, string keepalive, bool forward_agent)
    signal browse_identity_file
}
