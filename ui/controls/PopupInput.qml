import QtQuick
import Quintaris

// The single-line text box of the small popups: a rounded box with a focus ring and a placeholder.
// The text flows in through `text`; every edit is reported by `edited` for the owner to store.
// `password` masks what is typed.
Rectangle {
    id: root

    property string text: ""
    property string placeholder: ""
    property bool password: false
    readonly property bool has_focus: pi.activeFocus

    signal edited(string text)

    function take_focus() {
        pi.forceActiveFocus()
    }

    function select_all() {
        pi.selectAll()
    }

    implicitHeight: 34
    height: 34
    radius: 7
    border.width: 1
    color: Theme.is_dark ? "#161618" : "#ffffff"
    border.color: pi.activeFocus ? Qt.rgba(10 / 255, 132 / 255, 1, 0.55)
                                 : (Theme.is_dark ? "#21ffffff" : "#21000000")

    TextInput {
        id: pi
        objectName: "pi"
        activeFocusOnTab: true
        x: 11
        width: root.width - 22
        height: 34
        clip: true
        text: root.text
        font.pixelSize: 13
        color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
        verticalAlignment: TextInput.AlignVCenter
        horizontalAlignment: TextInput.AlignLeft
        selectByMouse: true
        echoMode: root.password ? TextInput.Password : TextInput.Normal
        // An editable text reports its text as its accessible value, so a masked input hides
        // itself and the stand-in below names it without a value.
        Accessible.role: Accessible.EditableText
        Accessible.name: root.placeholder
        Accessible.ignored: root.password
        onTextEdited: root.edited(text)
    }

    Item {
        objectName: "password_stand_in"
        anchors.fill: pi
        visible: root.password
        Accessible.role: Accessible.EditableText
        Accessible.name: root.placeholder
        Accessible.passwordEdit: true
        Accessible.focusable: true
        Accessible.focused: pi.activeFocus
    }

    Text {
        objectName: "placeholder"
        x: 11
        width: root.width - 22
        height: 34
        visible: pi.text === ""
        text: root.placeholder
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: Theme.is_dark ? "#84848b" : "#707077"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
