import QtQuick
import Quintaris

// The VNC connection inspector; fills the main area while a VNC connection is selected. Its form
// exists while an entry is selected; every value it edits lives with its owner.
Rectangle {
    id: root

    property int selected_server_id: -1
    property string selected_server_name: ""
    property string save_feedback: ""
    property bool loading: false
    // A save is on its way to the store; Connect waits for its outcome.
    property bool saving: false
    // The open connection-error dialog's text; a failed save sets it.
    property string connection_error: ""
    // The entry whose stored values the form holds; Save and Connect act only for it.
    property int details_id: -1
    // Why the selected entry could not be read; "" when it could.
    property string load_error: ""
    // "" the password is the stored one or typed, "reading" on its way, "locked" in a locked keyring.
    property string password_state: ""
    property bool vnc_clipboard_locked: false
    property bool vnc_unencrypted_locked: false
    property bool vnc_view_only_locked: false
    // The port text read by the rule that Save and Connect read it by (empty is 5900).
    property bool vnc_port_valid: true

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property string server_ip: ""
    property string server_port: "5900"
    property string server_username: ""
    property string server_password: ""
    property string vnc_security_mode: "TLS"
    property bool vnc_view_only: false
    property bool vnc_shared_session: true
    property string vnc_color_depth: "TrueColor"
    property bool vnc_enable_clipboard: true

    readonly property bool host_valid: server_ip !== ""
    readonly property bool port_valid: vnc_port_valid
    readonly property bool mode_allowed: !vnc_unencrypted_locked || vnc_security_mode !== "Standard"
    readonly property bool form_valid: host_valid && port_valid && mode_allowed
    readonly property string validation_message: !host_valid ? "Enter a host name or address to continue."
                                                 : !port_valid ? "Port must be a whole number between 1 and 65535."
                                                 : !mode_allowed ? "Unencrypted VNC is disabled by policy. Select TLS." : ""
    // An entry may be stored without a host; it connects only with one.
    readonly property bool holds_entry: details_id === selected_server_id && !loading
    readonly property bool can_save: port_valid && mode_allowed && holds_entry && !saving
    readonly property bool can_connect: form_valid && holds_entry && !saving && password_state !== "reading"
    // What a session gets: a policy lock wins over the switch.
    readonly property bool effective_view_only: vnc_view_only_locked || vnc_view_only
    readonly property bool effective_clipboard: !vnc_clipboard_locked && vnc_enable_clipboard

    signal edited(string name, var value)
    signal save_vnc_details(int id, string host, string port, string username, string password, string security_mode, bool view_only, bool shared_session, string color_depth, bool clipboard)
    signal connect_vnc(int id, string host, string port, string username, string password, string security_mode, bool view_only, bool shared_session, string color_depth, bool clipboard)
    signal reload_details(int id)
    signal unlock_keyring(int id)

    // The form's values as Save and Connect pass them.
    function send(request) {
        request(selected_server_id, server_ip, server_port, server_username, server_password, vnc_security_mode,
                effective_view_only, vnc_shared_session, vnc_color_depth, effective_clipboard)
    }

    function save_action() {
        if (can_save)
            send(save_vnc_details)
    }

    // Stores the form first, then connects.
    function connect_action() {
        if (can_connect)
            connect_after_save.run()
    }

    ConnectAfterSave {
        id: connect_after_save
        saving: root.saving
        connection_error: root.connection_error
        selected_server_id: root.selected_server_id
        onSave_requested: root.save_action()
        onConnect_requested: root.send(root.connect_vnc)
    }

    color: Theme.is_dark ? "#161618" : "#ffffff"

    Loader {
        objectName: "form_slot"
        anchors.fill: parent
        active: root.selected_server_id !== -1
        visible: active
        sourceComponent: VncInspectorForm { inspector: root } // qmllint disable unqualified
    }
}
