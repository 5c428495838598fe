import QtQuick
import QtQuick.Layouts
import Quintaris

// Address, port and the connection quality with a line on what the chosen quality does.
Section {
    id: section

    property var inspector: null

    title: "CONNECTION"

    function quality_description(quality) {
        if (quality === "Poor")
            return "Fastest — effects off, 16-bit colour"
        if (quality === "Medium")
            return "Balanced — full resolution, effects off"
        if (quality === "Good")
            return "Sharp — font smoothing enabled"
        return "Full fidelity — all effects on, most bandwidth"
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 14

        Field {
            objectName: "address_field"
            Layout.fillWidth: true
            label: "Address"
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
            placeholder: "3389"
            text: section.inspector.server_port
            onEdited: t => section.inspector.edited("server_port", t)
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        SelectCaption { text: "Quality" }
        StyledSelect {
            objectName: "quality_select"
            options: ["Poor", "Medium", "Good", "Best"]
            value: section.inspector.server_quality
            onChanged: v => section.inspector.edited("server_quality", v)
        }
        Text {
            objectName: "quality_description"
            Layout.fillWidth: true
            text: section.quality_description(section.inspector.server_quality)
            textFormat: Text.PlainText
            font.pixelSize: 11
            wrapMode: Text.WordWrap
            color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
