import QtQuick
import QtQuick.Layouts
import Quintaris

// User name and password, and a note on where the password is kept.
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
        Field {
            objectName: "password_field"
            Layout.fillWidth: true
            label: "Password"
            placeholder: "••••••••"
            password: true
            text: section.inspector.server_password
            onEdited: t => section.inspector.edited("server_password", t)
        }
    }

    Loader {
        objectName: "storage_note"
        Layout.fillWidth: true
        active: section.inspector.server_password_storage !== ""
        visible: active
        sourceComponent: RowLayout {
            spacing: 6

            AppIcon {
                Layout.leftMargin: 4
                Layout.preferredWidth: 13
                Layout.minimumWidth: 13
                Layout.maximumWidth: 13
                Layout.fillHeight: true
                Layout.minimumHeight: 13
                name: "shield"
                size: 13
                color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
            }
            Text {
                objectName: "storage_text"
                Layout.fillWidth: true
                text: section.inspector.server_password_storage // qmllint disable unqualified
                textFormat: Text.PlainText
                font.pointSize: 8.625
                verticalAlignment: Text.AlignVCenter
                color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
