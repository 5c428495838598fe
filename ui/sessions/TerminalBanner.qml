import QtQuick
import Quintaris

// The terminal's status line along its bottom edge. A message longer than the line wraps and the
// bar grows with it, up to the view's height; a longer one scrolls.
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
        height: Math.min(banner.view_height, Math.max(banner.cell_height, banner_text.implicitHeight) + 10)
        y: banner.view_height - height
        width: banner.view_width
        color: Qt.rgba(0, 0, 0, 0xCC / 255)

        Flickable {
            id: banner_scroller
            objectName: "banner_scroller"
            x: 10
            width: banner.view_width - 20
            height: parent.height
            clip: true
            contentWidth: width
            contentHeight: banner_text.height
            interactive: contentHeight > height + 0.5
            boundsBehavior: Flickable.StopAtBounds

            Text {
                id: banner_text
                objectName: "banner_text"
                width: banner_scroller.width
                height: Math.max(banner_scroller.height, implicitHeight + 10)
                text: banner.text
                textFormat: Text.PlainText
                color: "#FFFFFF"
                font.family: "DejaVu Sans Mono"
                font.pixelSize: banner.font_size
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                Accessible.role: Accessible.StaticText
                Accessible.name: banner.text
            }
        }
    }
}
