import QtQuick
import Quintaris

// One 18 px rename, duplicate or delete button of a tree row.
Rectangle {
    id: button

    property string icon: ""
    property bool danger: false
    property alias touch: ta
    readonly property bool hovered: ta.containsMouse

    signal clicked

    readonly property color hover_fill: danger ? (Theme.is_dark ? Qt.rgba(1, 69 / 255, 58 / 255, 0.12) : Qt.rgba(1, 59 / 255, 48 / 255, 0.12))
                                               : (Theme.is_dark ? "#2a2a2d" : "#eeeef0")

    width: 18
    height: 18
    radius: 5
    color: hovered ? hover_fill : Qt.rgba(hover_fill.r, hover_fill.g, hover_fill.b, 0)

    Behavior on color {
        ColorAnimation {
            duration: 80
            easing.type: Easing.Linear
        }
    }

    AppIcon {
        anchors.fill: parent
        visible: button.width > 0
        size: 13
        name: button.icon
        color: !button.hovered ? (Theme.is_dark ? "#9d9da3" : "#5f5f66")
                               : button.danger ? (Theme.is_dark ? "#ff453a" : "#ff3b30")
                                               : (Theme.is_dark ? "#f5f5f7" : "#1d1d1f")
    }

    MouseArea {
        id: ta
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
