import QtQuick
import Quintaris

// The square close button of a dialog's title row: a pointer click, Space or Return while it has
// the focus, or the accessible default action raise `clicked`. `is_enabled` false dims it and
// swallows them.
Rectangle {
    id: button

    property bool is_enabled: true

    signal clicked

    function press() {
        if (is_enabled)
            clicked()
    }

    width: 28
    height: 28
    radius: 6
    color: ta.has_hover ? (Theme.is_dark ? "#14ffffff" : "#10000000") : "transparent"
    border.width: ta.has_focus ? 2 : 0
    border.color: Qt.rgba(10 / 255, 132 / 255, 1, 0.55)
    Accessible.role: Accessible.Button
    Accessible.name: "Close"
    Accessible.onPressAction: button.press()

    FocusTouchArea {
        id: ta
        objectName: "close-ta"
        anchors.fill: parent
        onClicked: button.press()
    }

    AppIcon {
        anchors.fill: parent
        opacity: button.is_enabled ? 1.0 : 0.45
        name: "close"
        size: 14
        color: Theme.is_dark ? "#84848b" : "#707077"
    }
}
