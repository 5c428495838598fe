import QtQuick
import Quintaris

// The small grey pill with a connection's protocol or security label.
Item {
    id: badge

    property string text: ""

    implicitWidth: label.implicitWidth + 10
    implicitHeight: 34

    Rectangle {
        y: 8
        width: label.implicitWidth + 10
        height: 18
        radius: 5
        color: Theme.is_dark ? "#14ffffff" : "#0d000000"

        Text {
            id: label
            objectName: "badge-label"
            x: 5
            height: 18
            text: badge.text
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.weight: 540
            color: Theme.is_dark ? "#84848b" : "#707077"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
