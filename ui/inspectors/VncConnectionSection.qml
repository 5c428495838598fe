import QtQuick
import QtQuick.Layouts
import Quintaris

// Host and port, then the optional user name and the VNC password (with a note while it is being
// read or locked in the keyring).
Section {
    id: section

    property var inspector: null

    title: "CONNECTION"

    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        Field {
            objectName: "host_field"
            Layout.fillWidth: true
            label: "Host"
            placeholder: "192.168.1.50"
            text: section.inspector.server_ip
            onEdited: t => section.inspector.edited("server_ip", t)
        }
        Field {
            objectName: "port_field"
            Layout.preferredWidth: 120
            Layout.minimumWidth: 120
            Layout.maximumWidth: 120
            label: "Port"
            placeholder: "5900"
            text: section.inspector.server_port
            onEdited: t => section.inspector.edited("server_port", t)
        }
    }

    // The two fields share the row equally, whatever their captions.
    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        Field {
            objectName: "username_field"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "Username (optional)"
            placeholder: "username"
            text: section.inspector.server_username
            onEdited: t => section.inspector.edited("server_username", t)
        }
        FormPasswordField {
            objectName: "password_field"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            label: "VNC Password"
            inspector: section.inspector
        }
    }

    PasswordNote {
        objectName: "password_note"
        Layout.fillWidth: true
        // The password is read once the rest of the entry is in.
        password_state: section.inspector.loading ? "" : section.inspector.password_state
        onUnlock_requested: section.inspector.unlock_keyring(section.inspector.selected_server_id)
    }
}
