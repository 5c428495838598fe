import QtQuick
import Quintaris

// A one-line tooltip box with a soft shadow; it takes no pointer input.
Item {
    id: tip

    property string text: ""

    width: box.width
    height: 24

    SoftShadow {
        anchors.fill: box
        source: box
        verticalOffset: 2
        radius: 8
        samples: 17
        color: "#44000000"
    }

    Rectangle {
        id: box
        objectName: "hover-tip"
        width: label.implicitWidth + 20
        height: 24
        radius: 6
        border.width: 1
        border.color: Theme.is_dark ? "#2bffffff" : "#24000000"
        color: Theme.is_dark ? "#1f1f22" : "#ffffff"

        Text {
            id: label
            objectName: "tip-label"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            text: tip.text
            font.pixelSize: 12
            color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
