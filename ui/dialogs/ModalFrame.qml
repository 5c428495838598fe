import QtQuick
import Quintaris

// The frame of a modal dialog: a scrim over the whole window with a backdrop that swallows every
// pointer event the dialog's own controls do not take, and a centred card with its shadow. While
// it is shown it holds the keyboard focus (ModalFocus) and swallows every key that its content
// leaves, so nothing behind it hears one; its content's focused element gets the keys first.
// The card keeps its size in any window (it may reach past the edges); content goes into it.
FocusScope {
    id: frame

    property real card_width: 460
    property real card_height: 300
    property alias backdrop: backdrop
    property alias card: card
    default property alias content: card.data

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
            onWheel: wheel => wheel.accepted = true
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
