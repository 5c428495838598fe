import QtQuick

// The VNC connection inspector; fills the main area while a VNC connection is selected.
Item {
    id: root

    property int selected_server_id: -1
    property string selected_server_name: ""
    property string save_feedback: ""
    property bool vnc_clipboard_locked: false
    property bool vnc_unencrypted_locked: false
    property bool vnc_view_only_locked: false

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property string server_ip: ""
    property string server_port: ""
    property string server_username: ""
    property string server_password: ""
    property string vnc_security_mode: "TLS"
    property bool vnc_view_only: false
    property bool vnc_shared_session: true
    property string vnc_color_depth: "TrueColor"
    property bool vnc_enable_clipboard: true

    signal edited(string name, var value)
    signal save_vnc_details(int id, string host, string port, string username, string password, string security_mode, bool view_only, bool shared_session, string color_depth, bool clipboard)
    signal connect_vnc(int id, string host, string port, string username, string password, string security_mode, bool view_only, bool shared_session, string color_depth, bool clipboard)
}
