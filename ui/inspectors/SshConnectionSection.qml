import QtQuick
import QtQuick.Layouts
import Quintaris

// Host and port side by side, and the user name.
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
            placeholder: "server.example.com"
            text: section.inspector.server_ip
            onEdited: t => section.inspector.edited("server_ip", t)
        }
        Field {
            objectName: "port_field"
            Layout.preferredWidth: 120
            Layout.minimumWidth: 120
            Layout.maximumWidth: 120
            label: "Port"
            placeholder: "22"
            text: section.inspector.server_port
            onEdited: t => section.inspector.edited("server_port", t)
        }
    }

    Field {
        objectName: "username_field"
        Layout.fillWidth: true
        label: "Username"
        placeholder: "Leave empty to use your ssh config or local user"
        text: section.inspector.server_username
        onEdited: t => section.inspector.edited("server_username", t)
    }
}
