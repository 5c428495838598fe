import QtQuick
import QtQuick.Layouts
import Quintaris

// The new-folder popup; the main window creates one for every request and stores the typed name.
DialogPopup {
    id: root

    property string name_text: ""

    signal name_edited(string text)
    signal create(string name)
    signal cancel

    title: "New folder"
    natural_height: 176 + name_field.extra_height

    NameField {
        id: name_field
        placeholder: "Folder name"
        text: root.name_text
        onEdited: text => root.name_edited(text)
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
