import QtQuick
import QtQuick.Layouts
import Quintaris

// The new-connection popup; the main window creates one for every request and stores the typed
// name and the chosen protocol.
DialogPopup {
    id: root

    property string name_text: ""
    property string protocol: "RDP"

    signal name_edited(string text)
    signal protocol_chosen(string protocol)
    signal create(string name)
    signal cancel

    title: "New connection"
    natural_height: 222 + name_field.extra_height

    NameField {
        id: name_field
        placeholder: "Connection name"
        text: root.name_text
        onEdited: text => root.name_edited(text)
    }

    Segmented {
        objectName: "protocol_chooser"
        Layout.fillWidth: true
        Layout.preferredHeight: 30
        Layout.maximumHeight: 30
        options: ["RDP", "SSH", "VNC"]
        value: root.protocol
        onChanged: value => root.protocol_chosen(value)
    }

    DialogButtonRow {
        action_text: "Create"
        action_enabled: root.name_text !== ""
        onCancel_clicked: root.cancel()
        onAction_clicked: {
            if (name_field.take())
                root.create(root.name_text)
        }
    }
}
