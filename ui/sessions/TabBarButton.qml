import QtQuick
import Quintaris

// One 30 x 30 window-level button of the tab bar: hover wash, focus ring, a click, Space or Return.
Rectangle {
    id: root

    property string accessible_name: ""
    readonly property alias touch: ta
    default property alias content: face.data

    signal clicked

    width: 30
    height: 30
    radius: 7
    color: ta.has_hover ? (Theme.is_dark ? "#14ffffff" : "#10000000") : "transparent"
    border.width: ta.has_focus ? 1 : 0
    border.color: Qt.rgba(10 / 255, 132 / 255, 1, 0.5)

    Accessible.role: Accessible.Button
    Accessible.name: accessible_name
    Accessible.onPressAction: root.clicked()

    FocusTouchArea {
        id: ta
        anchors.fill: parent
        onClicked: root.clicked()
    }

    Item {
        id: face
        anchors.fill: parent
    }
}
