import QtQuick

// Asks before a folder and everything in it is deleted; covers the window.
Item {
    id: root

    property string folder_name: ""

    signal answered(bool delete_folder)
}
