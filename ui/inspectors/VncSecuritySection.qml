import QtQuick
import QtQuick.Layouts
import Quintaris

// The security mode, and under it a note on what the chosen mode means.
Section {
    id: section

    property var inspector: null

    title: "SECURITY"

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        SelectCaption { text: "Security Mode"; font.weight: 500 }
        Segmented {
            objectName: "security_mode"
            Layout.fillWidth: true
            options: ["TLS", "Standard"]
            value: section.inspector.vnc_security_mode
            onChanged: v => section.inspector.edited("vnc_security_mode", v)
        }
    }

    Loader {
        objectName: "standard_note"
        Layout.fillWidth: true
        active: section.inspector.vnc_security_mode === "Standard"
        visible: active
        sourceComponent: SecurityNote {
            // qmllint disable unqualified
            text: section.inspector.vnc_unencrypted_locked
                  ? "Unencrypted VNC is blocked by your administrator's policy. Switch to TLS."
                  : "Standard VNC does not encrypt your session. Use only on trusted local networks."
            color: section.inspector.vnc_unencrypted_locked ? (Theme.is_dark ? "#ff453a" : "#ff3b30")
                                                            : (Theme.is_dark ? "#ff9f0a" : "#ff9500")
            // qmllint enable unqualified
        }
    }

    Loader {
        objectName: "tls_note"
        Layout.fillWidth: true
        active: section.inspector.vnc_security_mode === "TLS"
        visible: active
        sourceComponent: SecurityNote {
            text: "Encrypts the connection with TLS and verifies the server's certificate on first connect."
            color: Theme.is_dark ? "#84848b" : "#707077"
        }
    }

    component SecurityNote: Text {
        objectName: "note"
        textFormat: Text.PlainText
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        clip: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
