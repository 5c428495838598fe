import QtQuick
import Quintaris

// The RDP connection inspector; fills the main area while no session tab is shown. It shows the
// selected connection's settings form, or an empty view while nothing or a folder is selected.
Rectangle {
    id: root

    property int selected_server_id: -1
    property string selected_server_name: ""
    property bool selected_is_folder: false
    property string save_feedback: ""
    property bool no_servers: false
    // The stored values are on their way: a save now would store the reset defaults.
    property bool loading: false
    // The entry whose stored values the form holds; Save and Connect act only for it.
    property int details_id: -1
    // Why the selected entry could not be read; "" when it could.
    property string load_error: ""
    // "" the password is the stored one or typed, "reading" on its way, "locked" in a locked keyring.
    property string password_state: ""
    // A save is on its way to the store; Connect waits for its outcome.
    property bool saving: false
    // The open connection-error dialog's text; a failed save sets it.
    property string connection_error: ""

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

    // The port rule of connecting; empty means 3389.
    readonly property bool address_ok: server_ip !== ""
    readonly property bool port_ok: server_port === "" || FormRules.whole_number(server_port, 1, 65535)
    readonly property bool username_ok: server_security_protocol === "AAD" || server_username !== ""
    readonly property bool form_valid: address_ok && port_ok && username_ok
    readonly property string validation_message: !address_ok ? "Enter a server address to continue."
                                                 : !port_ok ? "Port must be a whole number between 1 and 65535."
                                                 : !username_ok ? "Enter a username to continue." : ""
    readonly property bool holds_entry: details_id === selected_server_id && !loading
    readonly property bool can_save: port_ok && holds_entry && !saving
    readonly property bool can_connect: form_valid && holds_entry && !saving && password_state !== "reading"

    signal edited(string name, var value)
    signal save_server_details(int id, string address, string port, string username, string password, string resolution, bool clipboard, bool audio, bool microphone, string security_protocol, string quality)
    signal connect_rdp(int id, string address, string port, string username, string password, string resolution, bool clipboard, bool audio, bool microphone, string security_protocol, string quality)
    signal browse_folder(int id)
    signal deselect_folder
    signal reload_details(int id)
    signal unlock_keyring(int id)

    function save_action() {
        if (!can_save)
            return
        save_server_details(selected_server_id, server_ip, server_port, server_username, server_password,
                            server_resolution, server_enable_clipboard, server_enable_audio,
                            server_enable_microphone, server_security_protocol, server_quality)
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
        onConnect_requested: root.connect_rdp(root.selected_server_id, root.server_ip, root.server_port,
                                              root.server_username, root.server_password, root.server_resolution,
                                              root.server_enable_clipboard, root.server_enable_audio,
                                              root.server_enable_microphone, root.server_security_protocol,
                                              root.server_quality)
    }

    color: Theme.is_dark ? "#161618" : "#ffffff"

    Loader {
        objectName: "form_slot"
        anchors.fill: parent
        active: root.selected_server_id !== -1 && !root.selected_is_folder
        visible: active
        sourceComponent: InspectorForm { inspector: root } // qmllint disable unqualified
    }

    Loader {
        objectName: "empty_slot"
        anchors.fill: parent
        active: root.selected_server_id === -1 || root.selected_is_folder
        visible: active
        sourceComponent: InspectorEmptyState { inspector: root } // qmllint disable unqualified
    }
}
