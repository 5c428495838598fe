import QtQuick
import Quintaris

// The frame of a modal dialog: a scrim over the whole window with a backdrop that swallows every
// pointer event the dialog's own controls do not take, and a centred card with its shadow. While
// it is shown it holds the keyboard focus (ModalFocus) and swallows every key that its content
// leaves, so nothing behind it hears one; its content's focused element gets the keys first.
// Content goes into the card, laid out at the card's own size. The card keeps that size while the
// window has room for it; in a smaller window it shrinks to fit with a margin around it and its
// content scrolls (DialogScroll), so that every part of it, its buttons too, stays within reach.
FocusScope {
    id: frame

    property real card_width: 460
    property real card_height: 300
    property alias backdrop: backdrop
    property alias card: card
    property alias scroll: scroll
    default property alias content: scroll.content

    readonly property bool on_screen: visible && Window.window !== null
    readonly property Item modal_item: frame

    function take_focus() {
        forceActiveFocus()
    }

    anchors.fill: parent

    onOn_screenChanged: on_screen ? ModalFocus.add(frame, Window.window) : ModalFocus.remove(frame)
    Component.onCompleted: if (on_screen) ModalFocus.add(frame, Window.window)
    Component.onDestruction: ModalFocus.remove(frame)

    Keys.onPressed: event => event.accepted = true
    Keys.onReleased: event => event.accepted = true

    Rectangle {
        anchors.fill: parent
        color: "#66000000"

        MouseArea {
            id: backdrop
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => scroll.scroll_by(wheel)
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
        objectName: "card"
        x: (frame.width - width) * 0.5
        y: (frame.height - height) * 0.5
        width: scroll.fitted(frame.card_width, frame.width)
        height: scroll.fitted(frame.card_height, frame.height)
        radius: 16
        border.width: 1
        color: Theme.is_dark ? "#1f1f22" : "#ffffff"
        border.color: Theme.is_dark ? "#2bffffff" : "#24000000"

        DialogScroll {
            id: scroll
            anchors.fill: parent
            content_width: frame.card_width
            content_height: frame.card_height
        }
    }
}
