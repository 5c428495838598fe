import QtQuick

// The accent "?" badge at the head of the help and consent dialogs.
Rectangle {
    implicitWidth: 34
    implicitHeight: 34
    width: 34
    height: 34
    radius: 9
    color: Qt.rgba(10 / 255, 132 / 255, 1, 0.14)

    Text {
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        text: "?"
        textFormat: Text.PlainText
        font.pixelSize: 20
        font.weight: 800
        color: "#0a84ff"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
