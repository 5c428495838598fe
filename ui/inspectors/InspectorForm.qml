import QtQuick
import QtQuick.Layouts
import Quintaris

// The settings form of the selected RDP connection: the header card and the four sections over
// the shared footer with the status line, Save and Connect. The form keeps the pane's width: the
// header cuts a name or an address longer than the card has room for.
InspectorFrame {
    id: form

    property var inspector: null

    content_min_width: 56 + 360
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
        subtitle: DisplayText.address("", form.inspector.server_ip, form.inspector.server_port)
        icon: "monitor"
        show_status: true
    }
    ConnectionSection { objectName: "connection_section"; Layout.fillWidth: true; inspector: form.inspector }
    CredentialsSection { objectName: "credentials_section"; Layout.fillWidth: true; inspector: form.inspector }
    DisplaySection { objectName: "display_section"; Layout.fillWidth: true; inspector: form.inspector }
    DevicesSection { objectName: "devices_section"; Layout.fillWidth: true; inspector: form.inspector }
}
