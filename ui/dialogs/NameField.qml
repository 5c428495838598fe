import QtQuick
import QtQuick.Layouts
import Quintaris

// The name field of the item popups. A name of only spaces is no name: when the popup's action
// takes one, the field says why nothing happens, under the text box, until the text is edited.
ColumnLayout {
    id: field

    property string text: ""
    property string placeholder: ""
    property bool refused: false
    // The room the refusal takes beside the text box; the popup grows by it.
    readonly property real extra_height: implicitHeight - 34

    signal edited(string text)

    // Whether the text is a name the store takes; if not, the field says so.
    function take() {
        refused = !FormRules.entry_name(text)
        return !refused
    }

    Layout.fillWidth: true
    spacing: 6

    PopupInput {
        objectName: "name_input"
        Layout.fillWidth: true
        Layout.preferredHeight: 34
        Layout.maximumHeight: 34
        placeholder: field.placeholder
        text: field.text
        onEdited: text => {
            field.refused = false
            field.edited(text)
        }
    }

    Text {
        objectName: "name_refusal"
        Layout.fillWidth: true
        visible: field.refused
        text: "A name cannot be only spaces."
        textFormat: Text.PlainText
        font.pixelSize: 12
        wrapMode: Text.WordWrap
        color: Theme.is_dark ? "#ff453a" : "#ff3b30"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
