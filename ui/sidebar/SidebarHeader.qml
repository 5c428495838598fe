import QtQuick
import Quintaris

// The logo and the two-part name at the top of the sidebar.
Item {
    implicitHeight: 14 + 26 + 10

    Item {
        objectName: "logo_tile"
        x: 14
        y: 14
        width: 26
        height: 26

        Image {
            x: 5
            y: 5
            width: 16
            height: 16
            source: "qrc:/com.tervik.Quintaris.png"
            fillMode: Image.PreserveAspectFit
            smooth: true
            mipmap: true
            Accessible.role: Accessible.Graphic
        }
    }

    Row {
        x: 14 + 26 + 9
        y: 14
        height: 26

        Text {
            height: parent.height
            text: "Quin"
            font.pixelSize: 14
            font.weight: 600
            color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            height: parent.height
            text: "taris"
            font.pixelSize: 14
            font.weight: 500
            color: Theme.is_dark ? "#84848b" : "#707077"
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
