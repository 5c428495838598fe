import QtQuick

// What the sidebar's parts read and raise: the properties and requests of ServerSidebar, kept
// apart from it so that the parts it holds can name their sidebar's type.
Item {
    property bool panel_visible: true
    property var nodes: null
    property string search_text: ""
    // Why the latest search could not run; "" when it ran.
    property string search_status: ""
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
}
