import QtQuick
import Quintaris

// The round "close" button at the right end of the search pill.
Rectangle {
    id: button

    signal activated

    readonly property color grey: Theme.is_dark ? "#84848b" : "#707077"

    width: 16
    height: 16
    radius: 8
    color: Qt.rgba(grey.r, grey.g, grey.b, ta.has_hover ? 0.3 : 0.15)
    Accessible.role: Accessible.Button
    Accessible.name: "Clear search"
    Accessible.onPressAction: button.activated()

    AppIcon {
        x: 3.5
        y: 3.5
        width: 9
        height: 9
        size: 9
        name: "close"
        color: button.grey
    }

    FocusTouchArea {
        id: ta
        objectName: "clear-ta"
        anchors.fill: parent
        onClicked: button.activated()
    }
}
