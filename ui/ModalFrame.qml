import QtQuick
import Quintaris

// The frame of a modal dialog: a scrim over the whole window with a backdrop that swallows every
// click the dialog's own controls do not take, and a centred card of fixed size with its shadow.
// The card keeps its size in any window (it may reach past the edges); content goes into it.
Item {
    id: frame

    property real card_width: 460
    property real card_height: 300
    property alias backdrop: backdrop
    default property alias content: card.data

    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: "#66000000"

        MouseArea {
            id: backdrop
            anchors.fill: parent
        }
    }

    SoftShadow {
        anchors.fill: card
        source: card
        color: "#66000000"
        radius: 48
        samples: 97
        verticalOffset: 20
    }

    Rectangle {
        id: card
        x: (frame.width - frame.card_width) * 0.5
        y: (frame.height - frame.card_height) * 0.5
        width: frame.card_width
        height: frame.card_height
        radius: 16
        border.width: 1
        color: Theme.is_dark ? "#1f1f22" : "#ffffff"
        border.color: Theme.is_dark ? "#2bffffff" : "#24000000"
    }
}
