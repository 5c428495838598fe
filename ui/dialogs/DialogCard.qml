import QtQuick
import Quintaris

// The raised card of the small dialogs: a rounded, bordered panel over a soft drop shadow, which
// only Qt Quick's GPU renderers draw (DialogCardGlow.qml, loaded by its file name for the reason
// SoftShadow gives).
Item {
    id: card

    property real radius: 14
    property real shadow_offset: 16
    property real shadow_blur: 40
    property color shadow_color: "#59000000"

    Loader {
        objectName: "shadow"
        x: 0
        y: card.shadow_offset
        width: card.width
        height: card.height
        active: GraphicsInfo.api !== GraphicsInfo.Unknown && GraphicsInfo.api !== GraphicsInfo.Software
        visible: active
        source: "DialogCardGlow.qml"
    }

    Rectangle {
        objectName: "panel"
        anchors.fill: parent
        radius: card.radius
        border.width: 1
        border.color: Theme.is_dark ? "#2bffffff" : "#24000000"
        color: Theme.is_dark ? "#1f1f22" : "#ffffff"
    }
}
