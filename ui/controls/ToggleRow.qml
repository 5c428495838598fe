import QtQuick
import QtQuick.Layouts
import Quintaris

// Settings row: title, description (one line, or wrapped with `wraps`) and a switch. While
// `locked` the switch is dimmed and every click reports false, so a policy-forbidden setting can
// only be turned off.
Item {
    id: root

    property string title: ""
    property string description: ""
    property bool checked: false
    property bool locked: false
    property real locked_opacity: 0.55
    // A description longer than the row wraps onto further lines instead of widening the row.
    property bool wraps: false

    signal toggled(bool value)

    implicitWidth: Math.max(title_text.implicitWidth, wraps ? 0 : description_text.implicitWidth) + 12 + 38
    implicitHeight: Math.max(title_text.implicitHeight + 2 + description_text.implicitHeight, 23)

    RowLayout {
        anchors.fill: parent
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2

            Text {
                id: title_text
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: 560
                verticalAlignment: Text.AlignVCenter
                color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: description_text
                Layout.fillWidth: true
                text: root.description
                textFormat: Text.PlainText
                font.pixelSize: 12
                verticalAlignment: Text.AlignVCenter
                wrapMode: root.wraps ? Text.WordWrap : Text.NoWrap
                color: Theme.is_dark ? "#84848b" : "#707077"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            objectName: "switch_column"
            Layout.preferredWidth: 38
            Layout.fillHeight: true
            opacity: root.locked ? root.locked_opacity : 1.0

            AppSwitch {
                objectName: "switch"
                anchors.verticalCenter: parent.verticalCenter
                checked: root.checked
                onToggled: value => root.toggled(root.locked ? false : value)
            }
        }
    }
}
