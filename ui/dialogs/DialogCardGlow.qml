import QtQuick
import Qt5Compat.GraphicalEffects

// The shadow under a DialogCard, filling the Loader the card placed for it.
RectangularGlow {
    readonly property DialogCard card: parent ? parent.parent as DialogCard : null

    anchors.fill: parent
    glowRadius: card ? card.shadow_blur / 2 : 0
    cornerRadius: card ? card.radius + glowRadius : 0
    spread: 0
    color: card ? card.shadow_color : "transparent"
}
