import QtQuick
import Quintaris

// The "Deselect ×" pill of the section row; it clears the selection.
Item {
    id: button

    signal activated

    implicitWidth: pill.width
    implicitHeight: 18

    Rectangle {
        id: pill
        anchors.verticalCenter: parent.verticalCenter
        width: label.implicitWidth + 12
        height: 18
        radius: 5
        color: ta.has_hover ? (Theme.is_dark ? "#2a2a2d" : "#eeeef0") : (Theme.is_dark ? "#14ffffff" : "#0d000000")
        border.color: Qt.rgba(10 / 255, 132 / 255, 1, 0.5)
        border.width: ta.has_focus ? 1 : 0
        Accessible.role: Accessible.Button
        Accessible.name: "Clear selection"
        Accessible.onPressAction: button.activated()

        Text {
            id: label
            objectName: "clear-sel-label"
            x: 6
            height: 18
            text: "Deselect \u00d7"
            font.pixelSize: 10
            font.weight: 540
            color: ta.has_hover ? (Theme.is_dark ? "#f5f5f7" : "#1d1d1f") : (Theme.is_dark ? "#9d9da3" : "#5f5f66")
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        FocusTouchArea {
            id: ta
            objectName: "clear-sel-ta"
            anchors.fill: parent
            onClicked: button.activated()
        }
    }
}
