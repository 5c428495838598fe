import QtQuick
import QtQuick.Layouts
import Quintaris

// The rename popup; the main window creates one for every request and stores the edited name.
DialogPopup {
    id: root

    property string name_text: ""

    signal name_edited(string text)
    signal save(string name)
    signal cancel

    title: "Rename item"
    natural_height: 176 + name_field.extra_height

    NameField {
        id: name_field
        placeholder: "New name"
        text: root.name_text
        onEdited: text => root.name_edited(text)
    }

    DialogButtonRow {
        action_text: "Save"
        action_enabled: root.name_text !== ""
        onCancel_clicked: root.cancel()
        onAction_clicked: {
            if (name_field.take())
                root.save(root.name_text)
        }
    }
}
