import QtQuick
import Quintaris

// The connection tree on the left: header, search, rows and footer. It owns no data: the main
// window binds its properties and handles its requests. Its body exists only while `panel_visible`.
Item {
    id: root

    property bool panel_visible: true
    property var nodes: null
    property string search_text: ""
    property int selected_id: -1

    signal search_edited(string text)
    signal item_selected(int id, string name, bool is_folder, string protocol)
    signal clear_selection
    signal toggle_requested(int id)
    signal rename_requested
    signal duplicate_requested(int id)
    signal delete_requested(int id, string name, bool is_folder)
    signal move_requested(string data, int target_id)
    signal new_connection_requested
    signal new_folder_requested
    signal backup_requested

    Loader {
        objectName: "sidebar_body"
        anchors.fill: parent
        active: root.panel_visible
        visible: active
        sourceComponent: SidebarPanel {
            sidebar: root
        }
    }
}
