import QtQuick
import Quintaris

// The terminal's status line along its bottom edge.
Item {
    id: banner

    property string text: ""
    property real view_width: 0
    property real view_height: 0
    property real cell_height: 18
    property real font_size: 15

    Rectangle {
        objectName: "banner_bar"
        x: 0
        y: banner.view_height - (banner.cell_height + 10)
        width: banner.view_width
        height: banner.cell_height + 10
        color: Qt.rgba(0, 0, 0, 0xCC / 255)

        Text {
            objectName: "banner_text"
            x: 10
            width: banner.view_width - 20
            height: implicitHeight
            y: (parent.height - height) / 2
            text: banner.text
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.family: "DejaVu Sans Mono"
            font.pixelSize: banner.font_size
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: banner.text
        }
    }
}
