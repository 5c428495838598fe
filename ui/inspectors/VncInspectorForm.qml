import QtQuick
import QtQuick.Layouts
import Quintaris

// The settings form of the selected VNC connection: the header card and the connection, security
// and session sections over the shared footer with the status line, Save and Connect.
InspectorFrame {
    id: form

    property var inspector: null

    content_min_width: 56 + Math.max(session.implicitWidth, 360)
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
        subtitle: DisplayText.address("", form.inspector.server_ip,
                                      form.inspector.server_port === "" ? "5900" : form.inspector.server_port)
                  + " (" + form.inspector.vnc_security_mode + ")"
        icon: "layers"
        tile_from: "#14b8a6"
        tile_to: "#0d9488"
        tile_angle: 160
        tile_glow: false
    }
    VncConnectionSection { objectName: "connection_section"; Layout.fillWidth: true; inspector: form.inspector }
    VncSecuritySection { objectName: "security_section"; Layout.fillWidth: true; inspector: form.inspector }
    VncSessionSection { id: session; objectName: "session_section"; Layout.fillWidth: true; inspector: form.inspector }
}
