import QtQuick
import QtQuick.Layouts
import Quintaris

// Drop-down chooser: a box with the current value and a chevron; a click opens the option list
// 4 px below it. The chosen option is reported by `changed`; the owner stores it as `value`.
Rectangle {
    id: root

    property string value: ""
    property var options: []
    // The open list, or null. A list closed by an outside press or Escape leaves its handle here.
    property var open_popup: null
    readonly property bool hovered: sel_ta.containsMouse

    signal changed(string value)

    function open() {
        const previous = open_popup
        open_popup = null
        if (previous)
            previous.close()
        const overlay = Window.window.contentItem
        const popup = popup_component.createObject(overlay, { select: root, focus_before: Window.activeFocusItem }) as StyledSelectPopup
        popup.settle()
        const at = root.mapToItem(overlay, 0, 38)
        popup.x = Math.max(0, Math.min(at.x, overlay.width - popup.width))
        popup.y = Math.max(0, Math.min(at.y, overlay.height - popup.height))
        popup.open()
        open_popup = popup
    }

    // Runs once a row has been chosen: takes the handle and closes that list.
    function close_chosen() {
        const popup = open_popup
        open_popup = null
        if (popup)
            popup.close()
    }

    implicitWidth: value_text.implicitWidth + 44
    implicitHeight: 34
    height: 34
    Layout.minimumWidth: 100
    Layout.preferredWidth: implicitWidth
    Layout.fillWidth: true
    Layout.minimumHeight: 34
    Layout.maximumHeight: 34
    radius: 8
    border.width: 1
    color: Theme.is_dark ? (hovered ? "#2a2a2d" : "#1f1f22") : (hovered ? "#eeeef0" : "#ffffff")
    border.color: Theme.is_dark ? (hovered ? "#2bffffff" : "#21ffffff") : (hovered ? "#24000000" : "#21000000")
    Behavior on color {
        ColorAnimation { duration: 120; easing.type: Easing.Linear }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 10
        spacing: 6

        Text {
            id: value_text
            objectName: "value_text"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.value
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: 480
            color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        AppIcon {
            objectName: "chevron"
            Layout.preferredWidth: 16
            Layout.minimumWidth: 16
            Layout.maximumWidth: 16
            Layout.fillHeight: true
            name: "chevron-down"
            size: 13
            color: Theme.is_dark ? "#84848b" : "#707077"
        }
    }

    MouseArea {
        id: sel_ta
        objectName: "sel_ta"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.open()
    }

    Component {
        id: popup_component
        StyledSelectPopup {}
    }
}
