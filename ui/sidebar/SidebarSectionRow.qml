import QtQuick
import QtQuick.Layouts
import Quintaris

// "CONNECTIONS", with the deselect button at the right end while something is selected.
Item {
    id: section

    property SidebarInterface sidebar: null

    implicitHeight: 8 + row.implicitHeight + 3

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 13
        anchors.rightMargin: 10
        anchors.topMargin: 8
        anchors.bottomMargin: 3
        spacing: 6

        Text {
            objectName: "section_label"
            Layout.fillWidth: true
            text: "CONNECTIONS"
            font.pixelSize: 11
            font.weight: 600
            font.letterSpacing: 0.6
            color: Theme.is_dark ? "#84848b" : "#707077"
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Loader {
            objectName: "deselect_slot"
            active: section.sidebar !== null && section.sidebar.selected_id !== -1
            visible: active
            sourceComponent: DeselectButton {
                onActivated: section.sidebar.clear_selection() // qmllint disable unqualified
            }
        }
    }
}
