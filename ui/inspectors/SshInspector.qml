import QtQuick
import Quintaris

// The SSH connection inspector; fills the main area while an SSH connection is selected. Its
// form exists while an entry is selected; every value it edits lives with its owner.
Rectangle {
    id: root

    property int selected_server_id: -1
    property string selected_server_name: ""
    property string save_feedback: ""
    property bool loading: false
    // True from a save request until its outcome has arrived.
    property bool saving: false
    // The entry whose stored values the form holds; Save and Connect act only for it.
    property int details_id: -1
    // Why the selected entry could not be read; "" when it could.
    property string load_error: ""
    property bool ssh_agent_forwarding_locked: false

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property string server_ip: ""
    property string server_port: "22"
    property string server_username: ""
    property string ssh_identity_file: ""
    property string ssh_jump_host: ""
    property string ssh_keepalive: "30"
    property bool ssh_use_custom_key: false
    property bool ssh_use_jump_host: false
    property bool ssh_forward_agent: false

    // The rules the ssh command line reads the texts by: the numbers are whole ("+" allowed), the
    // host, the user and each jump hop take only the characters ssh can be given safely, and a
    // jump host is only checked while it is used. A host of spaces counts as given (and is
    // then refused for its characters).
    readonly property bool host_valid: server_ip !== ""
    readonly property bool host_name_valid: server_ip === "" || FormRules.ssh_host(server_ip)
    readonly property bool port_valid: server_port === "" || FormRules.whole_number(server_port, 1, 65535)
    readonly property bool keepalive_valid: ssh_keepalive === "" || FormRules.whole_number(ssh_keepalive, 0, 3600)
    readonly property bool username_valid: FormRules.ssh_user(server_username)
    readonly property bool jump_host_valid: !ssh_use_jump_host || FormRules.jump_host(ssh_jump_host)
    readonly property bool form_valid: host_valid && host_name_valid && port_valid && keepalive_valid
                                       && username_valid && jump_host_valid
    readonly property string validation_message: !host_valid ? "Enter a host name or address to continue."
                                                 : !host_name_valid ? "Host may use only letters, digits and . - _ : %, and may not begin with -."
                                                 : !port_valid ? "Port must be a whole number between 1 and 65535."
                                                 : !keepalive_valid ? "Keepalive must be 0-3600 seconds."
                                                 : !username_valid ? "User name may use only letters, digits and $ - . \\ _; it may not begin with - or end with \\, and $ may not stand before a letter, digit, _, $ or -."
                                                 : !jump_host_valid ? "Jump host must be [user@]host[:port] of letters, digits and . - _ (IPv6 in [ ]), or several separated by commas."
                                                 : ""
    // An entry can be stored before it has a host, never with a text the command line would
    // read differently or refuse, and only into the entry the form holds.
    readonly property bool holds_entry: details_id === selected_server_id && !loading
    readonly property bool can_save: host_name_valid && port_valid && keepalive_valid && username_valid
                                     && jump_host_valid && holds_entry && !saving
    readonly property bool can_connect: form_valid && holds_entry

    signal edited(string name, var value)
    signal save_ssh_details(int id, string host, string port, string username, string identity_file, string jump_host, string keepalive, bool forward_agent)
    signal connect_ssh(int id, string host, string port, string username, string identity_file, string jump_host, string keepalive, bool forward_agent)
    signal browse_identity_file
    signal reload_details(int id)

    // The form's values as Save and Connect pass them: a key file or jump host only while used.
    function send(request) {
        request(selected_server_id, server_ip, server_port, server_username,
                ssh_use_custom_key ? ssh_identity_file : "", ssh_use_jump_host ? ssh_jump_host : "",
                ssh_keepalive, ssh_forward_agent)
    }

    function save_action() {
        if (can_save)
            send(save_ssh_details)
    }

    function connect_action() {
        if (can_connect)
            send(connect_ssh)
    }

    color: Theme.is_dark ? "#161618" : "#ffffff"

    Loader {
        objectName: "form_slot"
        anchors.fill: parent
        active: root.selected_server_id !== -1
        visible: active
        sourceComponent: SshInspectorForm { inspector: root } // qmllint disable unqualified
    }
}
