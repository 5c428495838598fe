import QtQuick
import QtQuick.Layouts
import Quintaris

// The sidebar's body: header, search row, section row, list, divider and footer, top to bottom.
Rectangle {
    id: panel

    property SidebarInterface sidebar: null
    readonly property color line_colour: Theme.is_dark ? "#18ffffff" : "#16000000"

    color: Theme.is_dark ? "#1b1b1d" : "#f7f7f9"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SidebarHeader {
            Layout.fillWidth: true
        }

        SidebarSearchField {
            sidebar: panel.sidebar
            Layout.fillWidth: true
            Layout.preferredHeight: 30
        }

        SidebarSectionRow {
            sidebar: panel.sidebar
            Layout.fillWidth: true
        }

        ConnectionList {
            sidebar: panel.sidebar
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        Rectangle {
            objectName: "divider"
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: panel.line_colour
        }

        SidebarFooter {
            sidebar: panel.sidebar
            Layout.fillWidth: true
            Layout.preferredHeight: 56
        }
    }

    Rectangle {
        objectName: "right_border"
        x: panel.width - 1
        width: 1
        height: panel.height
        color: panel.line_colour
    }
}
