import QtQuick
import Quintaris

// A square footer button with an icon and a tooltip shown after the pointer rests 450 ms on it.
Rectangle {
    id: button

    property string icon: ""
    property string tip: ""
    property string label: ""
    property alias touch: ta
    property bool tip_shown: false

    signal activated

    width: 32
    height: 32
    radius: 8
    color: ta.has_hover ? (Theme.is_dark ? "#14ffffff" : "#10000000") : "transparent"
    border.color: Qt.rgba(10 / 255, 132 / 255, 1, 0.5)
    border.width: ta.has_focus ? 1 : 0
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.activated()

    AppIcon {
        anchors.fill: parent
        size: 16
        name: button.icon
        color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
    }

    FocusTouchArea {
        id: ta
        anchors.fill: parent
        onClicked: button.activated()
        onHas_hoverChanged: {
            if (!has_hover)
                button.tip_shown = false
        }
    }

    Timer {
        interval: 450
        repeat: true
        running: ta.has_hover && !button.tip_shown
        onTriggered: button.tip_shown = true
    }

    Loader {
        objectName: "tip_slot"
        active: button.tip_shown && ta.has_hover
        visible: active
        x: 32 - width
        y: -30
        z: 10
        sourceComponent: HoverTip {
            text: button.tip // qmllint disable unqualified
        }
    }
}
