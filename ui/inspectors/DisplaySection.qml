import QtQuick
import QtQuick.Layouts
import Quintaris

// Resolution and rendering scale on the left, the security protocol on the right.
Section {
    id: section

    property var inspector: null

    title: "DISPLAY & SECURITY"

    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 100
            spacing: 6

            SelectCaption { text: "Resolution" }
            StyledSelect {
                objectName: "resolution_select"
                options: ["Adaptive", "640x480", "800x600", "1024x768", "1152x864", "1280x960", "1400x1050",
                    "1920x1080", "2560x1440"]
                value: section.inspector.server_resolution
                onChanged: v => section.inspector.edited("server_resolution", v)
            }
            SelectCaption { text: "Rendering scale" }
            StyledSelect {
                objectName: "scale_select"
                options: ["100%", "85%", "70%"]
                value: section.inspector.server_resolution_scale
                onChanged: v => section.inspector.edited("server_resolution_scale", v)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 100
            spacing: 6

            SelectCaption { text: "Security protocol" }
            StyledSelect {
                objectName: "security_select"
                options: ["Auto", "RDP", "TLS", "NLA", "AAD"]
                value: section.inspector.server_security_protocol
                onChanged: v => section.inspector.edited("server_security_protocol", v)
            }
        }
    }
}
