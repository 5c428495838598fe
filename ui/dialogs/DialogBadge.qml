import QtQuick
import Quintaris

// The square badge at the head of a dialog: one glyph on a faint tint of its colour. The default
// is the red "!" of the warning and error dialogs.
Rectangle {
    id: badge

    property string glyph: "!"
    property color tint: Theme.is_dark ? "#ff453a" : "#ff3b30"

    implicitWidth: 34
    implicitHeight: 34
    width: 34
    height: 34
    radius: 9
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.14)

    Text {
        objectName: "badge_glyph"
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        text: badge.glyph
        textFormat: Text.PlainText
        font.pixelSize: 20
        font.weight: 800
        color: badge.tint
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
