import QtQuick
import Quintaris

// The connection tree on the left. Its body exists only while `is_shown`.
Item {
    id: root

    property bool is_shown: true
    property int selected_id: -1
    property var server_rows: null

    signal row_selected(int id, string name, bool is_folder, string protocol)
    signal background_clicked
    signal delete_requested(int id, string name, bool is_folder)
    signal duplicate_requested(int id)
    signal rename_requested
    signal new_folder_requested
    signal new_connection_requested
    signal backup_requested
    signal search_edited(string text)
    signal folder_toggled(int id)
    signal item_dropped(string dragged_id, int target_id)

    Loader {
        objectName: "sidebar_body"
        anchors.fill: parent
        active: root.is_shown
        visible: active
        sourceComponent: Rectangle {
            color: Theme.is_dark ? "#1b1b1d" : "#f7f7f9"

            Rectangle {
                x: parent.width - 1
                width: 1
                height: parent.height
                color: Theme.is_dark ? "#18ffffff" : "#16000000"
            }
        }
    }
}
