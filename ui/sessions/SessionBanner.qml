import QtQuick

// One line of text along the bottom of a session view: why a session ended, or what it goes
// without.
Rectangle {
    id: banner

    property string text: ""

    color: "#cc27272a"
    border.width: 1
    border.color: "#24ffffff"
    radius: 8

    Text {
        objectName: "banner_text"
        x: 14
        width: banner.width - 28
        height: banner.height
        text: banner.text
        textFormat: Text.PlainText
        color: "#f4f4f5"
        // 12.5 px: pixel sizes are whole numbers, points at 96 dpi are not.
        font.pointSize: 9.375
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
