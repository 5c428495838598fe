import QtQuick
import Quintaris

// On/off switch: a pill track with a white knob that slides right when on. A click reports the
// inverted state through `toggled`; the owner stores it, and the switch follows `checked`.
Rectangle {
    id: root

    property bool checked: false

    signal toggled(bool value)

    width: 38
    height: 23
    implicitWidth: 38
    implicitHeight: 23
    radius: 11.5
    color: checked ? "#0a84ff" : (Theme.is_dark ? "#48484c" : "#d8d8dd")
    Behavior on color {
        ColorAnimation { duration: 160; easing.type: Easing.Linear }
    }

    SoftShadow {
        anchors.fill: knob
        source: knob
        color: "#47000000"
        radius: 3
        samples: 7
        verticalOffset: 1
    }

    Rectangle {
        id: knob
        objectName: "knob"
        y: 2
        x: root.checked ? 17 : 2
        width: 19
        height: 19
        radius: 9.5
        color: "#ffffff"
        Behavior on x {
            NumberAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
        }
    }

    MouseArea {
        objectName: "switch_ta"
        anchors.fill: parent
        onClicked: root.toggled(!root.checked)
    }
}
