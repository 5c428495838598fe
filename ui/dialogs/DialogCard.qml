import QtQuick
import Qt5Compat.GraphicalEffects
import Quintaris

// The raised card of the small dialogs: a rounded, bordered panel over a soft drop shadow.
Item {
    id: card

    property real radius: 14
    property real shadow_offset: 16
    property real shadow_blur: 40
    property color shadow_color: "#59000000"

    RectangularGlow {
        objectName: "shadow"
        x: 0
        y: card.shadow_offset
        width: card.width
        height: card.height
        glowRadius: card.shadow_blur / 2
        cornerRadius: card.radius + glowRadius
        spread: 0
        color: card.shadow_color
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
