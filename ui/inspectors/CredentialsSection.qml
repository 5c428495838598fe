import QtQuick
import QtQuick.Layouts
import Quintaris

// User name and password, and a note on where the password is kept (or that it is being read, or
// locked in the keyring).
Section {
    id: section

    property var inspector: null

    title: "CREDENTIALS"

    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        Field {
            objectName: "username_field"
            Layout.fillWidth: true
            label: "Username"
            placeholder: section.inspector.server_security_protocol === "AAD" ? "jane.doe@contoso.com" : "admin"
            text: section.inspector.server_username
            onEdited: t => section.inspector.edited("server_username", t)
        }
        FormPasswordField {
            objectName: "password_field"
            Layout.fillWidth: true
            label: "Password"
            inspector: section.inspector
        }
    }

    PasswordNote {
        objectName: "storage_note"
        Layout.fillWidth: true
        // Nothing is known of the password until the rest of the entry is in; it is read then.
        storage: section.inspector.loading ? "" : section.inspector.server_password_storage
        password_state: section.inspector.loading ? "" : section.inspector.password_state
        onUnlock_requested: section.inspector.unlock_keyring(section.inspector.selected_server_id)
    }
}
