import QtQuick
import QtQuick.Layouts
import Quintaris

// Captioned single-line text field of the inspector forms, with a placeholder and a password mode.
// The text flows in through `text`; every edit is reported by `edited` for the owner to store.
Item {
    id: root

    property string label: ""
    property string text: ""
    property string placeholder: ""
    property bool password: false

    signal edited(string text)

    function take_focus() {
        fi.forceActiveFocus()
    }

    implicitWidth: Math.max(caption.implicitWidth, 22)
    implicitHeight: caption.implicitHeight + 6 + 34

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        Text {
            id: caption
            Layout.fillWidth: true
            text: root.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: 540
            color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignTop
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Rectangle {
            id: box
            objectName: "box"
            Layout.fillWidth: true
            Layout.minimumHeight: 34
            Layout.maximumHeight: 34
            radius: 7
            border.width: 1
            color: Theme.is_dark ? "#1f1f22" : "#ffffff"
            border.color: fi.activeFocus ? Qt.rgba(10 / 255, 132 / 255, 1, 0.55)
                                         : (Theme.is_dark ? "#21ffffff" : "#21000000")

            Text {
                objectName: "placeholder"
                x: 11
                y: (34 - height) / 2
                width: root.width - 22
                visible: fi.text === ""
                text: root.placeholder
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.is_dark ? "#84848b" : "#707077"
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            TextInput {
                id: fi
                objectName: "fi"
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
                // An editable text reports its text as its accessible value, so a masked input
                // hides itself and the stand-in below names it without a value.
                Accessible.role: Accessible.EditableText
                Accessible.name: root.label
                Accessible.ignored: root.password
                onTextEdited: root.edited(text)
            }

            Item {
                objectName: "password_stand_in"
                anchors.fill: fi
                visible: root.password
                Accessible.role: Accessible.EditableText
                Accessible.name: root.label
                Accessible.passwordEdit: true
                Accessible.focusable: true
                Accessible.focused: fi.activeFocus
            }
        }
    }
}
