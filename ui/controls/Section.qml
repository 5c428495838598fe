import QtQuick
import QtQuick.Layouts
import Quintaris

// A titled group of inspector fields: a muted caption, then the content stacked 9 px apart.
Item {
    id: root

    property string title: ""
    default property alias content: stack.data

    implicitWidth: stack.implicitWidth
    implicitHeight: stack.implicitHeight

    ColumnLayout {
        id: stack
        anchors.fill: parent
        spacing: 9

        Text {
            objectName: "caption"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: 600
            font.letterSpacing: 0.3
            verticalAlignment: Text.AlignTop
            color: Theme.is_dark ? "#84848b" : "#707077"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
