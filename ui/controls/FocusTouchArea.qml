import QtQuick

// A clickable area that Tab navigation reaches; Space or Return then acts as a click.
// It draws nothing: the embedding control paints hover and focus from has_hover and has_focus.
Item {
    id: root

    signal clicked

    readonly property bool has_hover: touch_area.containsMouse
    readonly property bool has_focus: focus_scope.activeFocus

    // Gives the widget keyboard focus, as Tab navigation does.
    function take_focus() {
        focus_scope.forceActiveFocus(Qt.TabFocusReason)
    }

    MouseArea {
        id: touch_area
        objectName: "touch_area"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }

    // Zero width, so pointer events never reach it and a click does not take focus.
    Item {
        id: focus_scope
        objectName: "focus_scope"
        x: root.width / 2
        width: 0
        height: root.height
        activeFocusOnTab: true
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                event.accepted = true
                root.clicked()
            } else {
                event.accepted = false
            }
        }
    }
}
