import QtQuick
import QtQuick.Layouts
import Quintaris

// The settings form of the selected SSH connection: the header card and the connection,
// authentication and advanced sections over the shared footer with the status line, Save and
// Connect.
InspectorFrame {
    id: form

    property var inspector: null

    content_min_width: 56 + 360
    footer_height: 58
    divider_apart: true
    save_feedback: inspector.save_feedback
    saving: inspector.saving
    loading: inspector.loading
    load_error: inspector.load_error
    form_valid: inspector.form_valid
    validation_message: inspector.validation_message
    can_save: inspector.can_save
    can_connect: inspector.can_connect
    onSave_clicked: inspector.save_action()
    onConnect_clicked: inspector.connect_action()
    onReload_clicked: inspector.reload_details(inspector.selected_server_id)

    InspectorHeader {
        objectName: "header"
        Layout.fillWidth: true
        title: form.inspector.selected_server_name
        subtitle: DisplayText.address(form.inspector.server_username, form.inspector.server_ip,
                                      form.inspector.server_port)
        icon: "terminal"
        tile_from: "#3a3f4b"
        tile_to: "#1f232b"
        tile_angle: 160
        tile_glow: false
    }
    SshConnectionSection { objectName: "connection_section"; Layout.fillWidth: true; inspector: form.inspector }
    SshAuthenticationSection { objectName: "authentication_section"; Layout.fillWidth: true; inspector: form.inspector }
    SshAdvancedSection { objectName: "advanced_section"; Layout.fillWidth: true; inspector: form.inspector }
}
