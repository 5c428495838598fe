import QtQuick
import QtQuick.Layouts
import Quintaris

// A button of a session toolbar: optional icon and label in white on a translucent fill, the
// session's `active_color` while `active`, red while `danger`. The same look in both themes;
// `enabled` false stops clicks and hover without greying anything.
Item {
    id: button

    property string icon: ""
    property string label: ""
    property bool active: false
    property bool danger: false
    property color active_color: "#ff0a84ff"
    readonly property bool hovered: ta.containsMouse

    signal clicked

    readonly property bool has_content: icon !== "" || label !== ""
    implicitWidth: has_content ? row.implicitWidth + 24 : 0
    implicitHeight: 28
    height: 28
    Layout.minimumWidth: implicitWidth
    Layout.preferredWidth: implicitWidth
    Layout.maximumWidth: has_content ? Infinity : 0

    Rectangle {
        id: root
        objectName: "root"
        anchors.fill: parent
        radius: 8
        color: {
            if (button.active) return button.active_color
            if (button.hovered) return button.danger ? "#ffff453a" : "#26ffffff"
            return button.danger ? "#26ff453a" : "#14ffffff"
        }
    }

    MouseArea {
        id: ta
        objectName: "ta"
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        onClicked: button.clicked()
    }

    // Centred between the 12 px paddings; a button narrower than its content starts it at 12
    // and lets it run past the right end.
    RowLayout {
        id: row
        x: 12 + Math.max(0, (button.width - 24 - implicitWidth) / 2)
        height: 28
        spacing: 6

        Loader {
            objectName: "icon_cell"
            active: button.icon !== ""
            visible: active
            Layout.minimumWidth: 14
            Layout.preferredWidth: 14
            Layout.fillHeight: true
            sourceComponent: AppIcon {
                name: button.icon // qmllint disable unqualified
                size: 14
                color: "#ffffff"
            }
        }
        Loader {
            objectName: "label_cell"
            active: button.label !== ""
            visible: active
            Layout.fillHeight: true
            sourceComponent: Text {
                text: button.label // qmllint disable unqualified
                textFormat: Text.PlainText
                // 12.5 px: pixel sizes are whole numbers, points at 96 dpi are not.
                font.pointSize: 9.375
                font.weight: 540
                color: "#ffffff"
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
