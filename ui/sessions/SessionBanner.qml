import QtQuick

// Text along the bottom of a session view: why a session ended, or what it goes without. It
// wraps and grows to hold the whole message; where the view is too low for it, it scrolls.
Rectangle {
    id: banner

    property string text: ""

    implicitHeight: banner_text.implicitHeight + 20
    color: "#cc27272a"
    border.width: 1
    border.color: "#24ffffff"
    radius: 8

    Flickable {
        id: banner_scroller
        objectName: "banner_scroller"
        x: 14
        width: banner.width - 28
        height: banner.height
        clip: true
        contentWidth: width
        contentHeight: banner_text.height
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds

        Text {
            id: banner_text
            objectName: "banner_text"
            width: banner_scroller.width
            // One line sits centred in the 36 px row; more keep 10 px above and below.
            height: Math.max(banner_scroller.height, implicitHeight + 20)
            text: banner.text
            textFormat: Text.PlainText
            color: "#f4f4f5"
            // 12.5 px: pixel sizes are whole numbers, points at 96 dpi are not.
            font.pointSize: 9.375
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
