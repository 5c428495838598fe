import QtQuick

// The RDP connection inspector; fills the main area while no session tab is shown.
Item {
    id: root

    property int selected_server_id: -1
    property string selected_server_name: ""
    property bool selected_is_folder: false
    property string save_feedback: ""
    property bool no_servers: false

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property string server_ip: ""
    property string server_port: "3389"
    property string server_username: ""
    property string server_password: ""
    property string server_password_storage: ""
    property string server_resolution: "Adaptive"
    property string server_resolution_scale: "100%"
    property string server_quality: "Medium"
    property string server_security_protocol: "Auto"
    property bool server_enable_clipboard: true
    property bool server_enable_audio: true
    property bool server_enable_microphone: false
    property bool server_enable_drive: false
    property string server_drive_path: ""
    property string server_drive_label: "Shared"
    property bool server_drive_read_only: true

    signal edited(string name, var value)
    signal save_server_details(int id, string address, string port, string username, string password, string resolution, bool clipboard, bool audio, bool microphone, string security_protocol, string quality)
    signal connect_rdp(int id, string address, string port, string username, string password, string resolution, bool clipboard, bool audio, bool microphone, string security_protocol, string quality)
    signal browse_folder(int id)
    signal deselect_folder
}
