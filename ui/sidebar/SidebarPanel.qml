import QtQuick
import QtQuick.Layouts
import Quintaris

// The sidebar's body: header, search row (with why a search could not run), section row, list,
// divider and footer, top to bottom.
Rectangle {
    id: panel

    property SidebarInterface sidebar: null
    readonly property color line_colour: Theme.is_dark ? "#18ffffff" : "#16000000"

    color: Theme.is_dark ? "#1b1b1d" : "#f7f7f9"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SidebarHeader {
            objectName: "sidebar_header"
            Layout.fillWidth: true
        }

        SidebarSearchField {
            sidebar: panel.sidebar
            Layout.fillWidth: true
            Layout.preferredHeight: 30
        }

        Text {
            objectName: "search_status"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 6
            visible: panel.sidebar !== null && panel.sidebar.search_status !== ""
            text: panel.sidebar ? panel.sidebar.search_status : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: Theme.is_dark ? "#ff9f0a" : "#c93400"
            Accessible.role: Accessible.StaticText
            Accessible.name: text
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
