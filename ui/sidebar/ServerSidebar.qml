import QtQuick
import Quintaris

// The connection tree on the left: header, search, rows and footer. It owns no data: the main
// window binds its properties (SidebarInterface) and handles its requests. Its body exists only
// while `panel_visible`.
SidebarInterface {
    id: root

    Loader {
        objectName: "sidebar_body"
        anchors.fill: parent
        active: root.panel_visible
        visible: active
        sourceComponent: SidebarPanel {
            sidebar: root // qmllint disable unqualified
        }
    }
}
