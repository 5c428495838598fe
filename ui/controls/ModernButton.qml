import QtQuick
import QtQuick.Layouts
import Quintaris

// The push button of every dialog and panel: secondary by default, or primary or danger.
// `is_enabled` false dims it and swallows clicks, while the fill still follows the pointer.
Item {
    id: button

    property string text: ""
    property string icon: ""
    property bool primary: false
    property bool danger: false
    property bool is_enabled: true
    readonly property bool hovered: ta.containsMouse

    signal clicked

    implicitWidth: content.implicitWidth + 28
    implicitHeight: 32
    height: 32
    Layout.fillWidth: icon !== ""
    Layout.minimumWidth: implicitWidth
    Layout.minimumHeight: 32
    Layout.maximumHeight: 32
    opacity: is_enabled ? 1.0 : 0.45

    SoftShadow {
        anchors.fill: root
        source: root
        shown: button.primary
        color: "#660a84ff"
        radius: 2
        samples: 5
        verticalOffset: 1
    }

    Rectangle {
        id: root
        objectName: "root"
        anchors.fill: parent
        radius: 8
        border.width: button.primary || button.danger ? 0 : 1
        border.color: Theme.is_dark ? "#21ffffff" : "#21000000"
        color: {
            if (button.primary)
                return button.hovered ? (Theme.is_dark ? "#379bff" : "#0a6cd8") : "#0a84ff"
            if (button.danger)
                return button.hovered ? "#d92b21" : (Theme.is_dark ? "#ff453a" : "#ff3b30")
            if (Theme.is_dark)
                return button.hovered ? "#2a2a2d" : "#1f1f22"
            return button.hovered ? "#eeeef0" : "#ffffff"
        }
    }

    MouseArea {
        id: ta
        objectName: "ta"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: button.is_enabled ? Qt.PointingHandCursor : Qt.ForbiddenCursor
        onClicked: {
            if (button.is_enabled)
                button.clicked()
        }
    }

    RowLayout {
        id: content
        anchors.centerIn: parent
        height: 32
        spacing: 7

        readonly property color ink: button.primary || button.danger ? "#ffffff"
                                                                     : (Theme.is_dark ? "#f5f5f7" : "#1d1d1f")

        Loader {
            objectName: "icon_slot"
            active: button.icon !== ""
            visible: active
            Layout.preferredWidth: 15
            Layout.minimumWidth: 15
            Layout.fillHeight: true
            sourceComponent: AppIcon {
                name: button.icon // qmllint disable unqualified
                size: 15
                color: content.ink // qmllint disable unqualified
            }
        }

        Text {
            objectName: "label"
            Layout.fillHeight: true
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: 560
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            color: content.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
