import QtQuick.Controls

// The context menu of a tree row: it raises what was chosen and destroys itself once closed.
Menu {
    id: menu

    property bool can_duplicate: true

    signal rename_chosen
    signal duplicate_chosen
    signal delete_chosen

    onClosed: destroy()

    MenuItem {
        text: "Rename"
        onTriggered: menu.rename_chosen()
    }
    MenuItem {
        text: "Duplicate"
        enabled: menu.can_duplicate
        onTriggered: menu.duplicate_chosen()
    }
    MenuItem {
        text: "Delete"
        onTriggered: menu.delete_chosen()
    }
}
