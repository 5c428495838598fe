import QtQuick
import QtQuick.Layouts
import Quintaris

// One row of a StyledSelect list: the option text, tinted with a check mark while it is current.
Rectangle {
    id: row

    property string option: ""
    property bool current: false
    readonly property bool hovered: opt_ta.containsMouse
    // The width the row needs: its text, the paddings and, while current, the check mark.
    readonly property real need: label.implicitWidth + 20 + (current ? 21 : 0)

    signal chosen(string text)

    height: 32
    radius: 6
    color: current ? (Theme.is_dark ? "#420a84ff" : "#1f0a84ff")
                   : hovered ? (Theme.is_dark ? "#14ffffff" : "#10000000") : "transparent"
    Behavior on color {
        ColorAnimation { duration: 80; easing.type: Easing.Linear }
    }

    MouseArea {
        id: opt_ta
        objectName: "opt_ta"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.chosen(row.option)
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8

        Text {
            id: label
            objectName: "label"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: row.option
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: row.current ? 560 : 460
            color: row.current ? "#0a84ff" : (Theme.is_dark ? "#f5f5f7" : "#1d1d1f")
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "check_slot"
            active: row.current
            visible: active
            Layout.preferredWidth: 13
            Layout.maximumWidth: 13
            Layout.fillHeight: true
            sourceComponent: AppIcon { name: "check"; size: 13; color: "#0a84ff" }
        }
    }
}
