import QtQuick
import QtQuick.Layouts
import Quintaris

// One device of the DEVICES card: icon tile, title, one-line description and a switch.
Item {
    id: row

    property string icon: ""
    property string title: ""
    property string description: ""
    property bool elide_description: false
    property bool checked: false
    property real padding: 13

    signal toggled(bool value)

    implicitHeight: padding * 2 + Math.max(30, texts.implicitHeight, 23)
    Layout.fillWidth: true
    Layout.preferredHeight: implicitHeight

    RowLayout {
        anchors.fill: parent
        anchors.margins: row.padding
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            Layout.alignment: Qt.AlignTop
            radius: 8
            color: Theme.is_dark ? "#14ffffff" : "#0d000000"

            AppIcon {
                anchors.fill: parent
                name: row.icon
                size: 16
                color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
            }
        }

        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1

            Text {
                objectName: "title"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: 520
                color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "description"
                Layout.fillWidth: true
                text: row.description
                textFormat: Text.PlainText
                font.pointSize: 8.625
                elide: row.elide_description ? Text.ElideRight : Text.ElideNone
                color: Theme.is_dark ? "#84848b" : "#707077"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            Layout.preferredWidth: 38
            Layout.fillHeight: true

            AppSwitch {
                objectName: "switch"
                anchors.verticalCenter: parent.verticalCenter
                checked: row.checked
                onToggled: value => row.toggled(value)
            }
        }
    }
}
