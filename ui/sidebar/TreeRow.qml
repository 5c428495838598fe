import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quintaris

// One folder or connection of the tree. It changes nothing itself: every action raises a
// request of the sidebar, read from the row's node at that moment.
Item {
    id: row

    property SidebarInterface sidebar: null
    property int node_id: 0
    property string node_name: ""
    property int depth: 0
    property bool is_folder: false
    property bool is_expanded: false
    property string protocol: ""
    property string security_protocol: ""

    readonly property bool is_selected: sidebar !== null && node_id === sidebar.selected_id
    // The pointer anywhere over the row (its touch areas cover it) or the keyboard on it.
    readonly property bool is_hot: pointer.hovered || focus_scope.activeFocus
    readonly property bool has_badge: !is_folder && (protocol === "SSH" || protocol === "VNC" || security_protocol !== "")
    readonly property string badge_text: protocol === "SSH" || protocol === "VNC" ? protocol : security_protocol
    readonly property string icon_name: protocol === "SSH" ? "terminal"
                                        : protocol === "VNC" ? "layers"
                                        : security_protocol === "AAD" ? "briefcase" : "monitor"
    readonly property string drag_text: String(node_id)
    readonly property bool has_keyboard_focus: focus_scope.activeFocus
    // The row came to show another entry while the pointer rested on it (the rows below a deleted
    // one move up): its action buttons wait until the pointer moves, so that a second click where
    // the first one landed never acts on an entry the user did not aim at.
    property bool pointer_resting: false
    property point resting_at

    height: 34

    onNode_idChanged: {
        pointer_resting = pointer.hovered
        resting_at = pointer.point.scenePosition
    }

    // Takes the keyboard, as a click on the row gives it.
    function take_focus() {
        focus_scope.forceActiveFocus(Qt.OtherFocusReason)
    }

    function select() {
        sidebar.item_selected(node_id, node_name, is_folder, protocol)
    }

    // Click, Space, Return and the accessible default action.
    function activate() {
        if (!sidebar)
            return
        const id = node_id
        const folder = is_folder
        if (folder && is_selected)
            sidebar.clear_selection()
        else
            select()
        if (folder)
            sidebar.toggle_requested(id)
    }

    function rename() {
        if (!sidebar)
            return
        select()
        sidebar.rename_requested()
    }

    function duplicate_entry() {
        if (sidebar && !is_folder)
            sidebar.duplicate_requested(node_id)
    }

    function delete_entry() {
        if (sidebar)
            sidebar.delete_requested(node_id, node_name, is_folder)
    }

    function accepts(formats, text) {
        return formats.indexOf("text/plain") >= 0 && text !== drag_text
    }

    function open_menu(x, y) {
        const menu = menu_component.createObject(row, { can_duplicate: !is_folder }) as RowMenu
        menu.rename_chosen.connect(rename)
        menu.duplicate_chosen.connect(duplicate_entry)
        menu.delete_chosen.connect(delete_entry)
        menu.popup(row, x, y)
    }

    DropArea {
        objectName: "row-drop"
        anchors.fill: parent
        onEntered: drag => {
            drag.accepted = row.accepts(drag.formats, drag.text)
        }
        onDropped: drop => {
            if (!row.accepts(drop.formats, drop.text) || !row.sidebar)
                return
            drop.accept(Qt.MoveAction)
            row.sidebar.move_requested(drop.text, row.node_id)
        }
    }

    Item {
        id: drag_source
        objectName: "row-drag"
        width: row.width
        height: row.height
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.MoveAction
        Drag.mimeData: ({
                "text/plain": row.drag_text
            })
    }

    // Copied, not bound: an automatic drag runs to its end inside the start and switches itself
    // off there, which a binding reports as a loop.
    Connections {
        target: row_ta.drag
        function onActiveChanged() {
            drag_source.Drag.active = row_ta.drag.active
        }
    }

    HoverHandler {
        id: pointer
        onHoveredChanged: {
            if (!hovered)
                row.pointer_resting = false
        }
        onPointChanged: {
            const at = point.scenePosition
            if (row.pointer_resting && (at.x !== row.resting_at.x || at.y !== row.resting_at.y))
                row.pointer_resting = false
        }
    }

    MouseArea {
        objectName: "row-menu-area"
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: mouse => row.open_menu(mouse.x, mouse.y)
    }

    Item {
        id: focus_scope
        objectName: "row-fs"
        anchors.fill: parent
        activeFocusOnTab: true

        Keys.onPressed: event => {
            event.accepted = true
            if (!row.sidebar)
                return
            const control = (event.modifiers & Qt.ControlModifier) && !(event.modifiers & Qt.ShiftModifier)
            if (event.key === Qt.Key_Escape)
                row.sidebar.clear_selection()
            else if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                row.activate()
            else if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
                // Only the entry the user selected is deleted by a key.
                if (row.is_selected)
                    row.delete_entry()
            }
            else if (event.key === Qt.Key_D && control && !row.is_folder)
                row.duplicate_entry()
            else if (event.key === Qt.Key_F2)
                row.rename()
            else if (event.key === Qt.Key_Menu)
                row.open_menu(0, 0)
            else
                event.accepted = false
        }

        Rectangle {
            id: box
            objectName: "row"
            anchors.fill: parent
            radius: 7
            color: row.is_selected ? (Theme.is_dark ? "#420a84ff" : "#1f0a84ff")
                                   : row.is_hot ? (Theme.is_dark ? "#14ffffff" : "#10000000") : "transparent"
            border.color: Qt.rgba(10 / 255, 132 / 255, 1, 0.5)
            border.width: focus_scope.activeFocus ? 1 : 0
            Accessible.role: Accessible.ListItem
            Accessible.name: row.is_folder ? row.node_name + " folder" : row.node_name
            Accessible.selectable: true
            Accessible.selected: row.is_selected
            // Qt 6.4 has no settable expandable or expanded state: the description carries it.
            Accessible.description: row.is_folder ? (row.is_expanded ? "expanded" : "collapsed") : ""
            Accessible.onPressAction: row.activate()

            MouseArea {
                id: row_ta
                objectName: "row-ta"
                anchors.fill: parent
                hoverEnabled: true
                preventStealing: true
                drag.target: drag_source
                drag.axis: Drag.XAndYAxis
                onClicked: {
                    row.activate()
                    focus_scope.forceActiveFocus(Qt.MouseFocusReason)
                }
                onReleased: {
                    drag_source.x = 0
                    drag_source.y = 0
                }
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8 + 16 * row.depth
                anchors.rightMargin: 8
                spacing: 8

                Item {
                    objectName: "icon_slot"
                    Layout.preferredWidth: 16
                    Layout.fillHeight: true

                    Loader {
                        anchors.fill: parent
                        active: row.is_folder
                        visible: active
                        sourceComponent: AppIcon {
                            objectName: "folder_chevron"
                            size: 14
                            name: row.is_expanded ? "chevron-down" : "chevron-right" // qmllint disable unqualified
                            color: Theme.is_dark ? "#84848b" : "#707077"
                        }
                    }

                    Loader {
                        anchors.fill: parent
                        active: !row.is_folder
                        visible: active
                        sourceComponent: AppIcon {
                            objectName: "protocol_icon"
                            size: 16
                            name: row.icon_name // qmllint disable unqualified
                            color: row.is_selected ? "#0a84ff" : (Theme.is_dark ? "#9d9da3" : "#5f5f66") // qmllint disable unqualified
                        }
                    }

                    MouseArea {
                        id: chevron_ta
                        objectName: "chevron-ta"
                        anchors.fill: parent
                        enabled: row.is_folder
                        hoverEnabled: true
                        onClicked: {
                            if (row.sidebar)
                                row.sidebar.toggle_requested(row.node_id)
                        }
                    }
                }

                Text {
                    objectName: "row_name"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    text: DisplayText.name(row.node_name)
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: row.is_selected ? 560 : 480
                    color: row.is_selected ? "#0a84ff" : (Theme.is_dark ? "#f5f5f7" : "#1d1d1f")
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    verticalAlignment: Text.AlignVCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.node_name
                }

                Loader {
                    objectName: "badge_slot"
                    Layout.fillHeight: true
                    active: row.has_badge
                    visible: active
                    sourceComponent: ProtocolBadge {
                        text: row.badge_text // qmllint disable unqualified
                    }
                }

                // Keeps its place in the row whether or not the buttons show, so that the name
                // always ends before it and nothing moves when they appear.
                Item {
                    objectName: "row_actions"
                    Layout.preferredWidth: row.is_folder ? 40 : 58
                    Layout.minimumWidth: Layout.preferredWidth
                    Layout.fillHeight: true

                    // Placed by hand: on a folder the duplicate button is zero wide and both gaps stay.
                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 18
                        visible: row.is_hot && !row.pointer_resting

                        RowActionButton {
                            id: edit
                            touch.objectName: "edit-ta"
                            icon: "pencil"
                            onClicked: row.rename()
                        }

                        RowActionButton {
                            id: duplicate
                            x: 20
                            touch.objectName: "dup-ta"
                            touch.enabled: !row.is_folder
                            width: row.is_folder ? 0 : 18
                            icon: "copy"
                            onClicked: row.duplicate_entry()
                            Accessible.role: Accessible.Button
                            Accessible.name: "Duplicate " + row.node_name
                            Accessible.onPressAction: row.duplicate_entry()
                        }

                        RowActionButton {
                            id: remove
                            x: duplicate.x + duplicate.width + 2
                            touch.objectName: "del-ta"
                            icon: "trash"
                            danger: true
                            onClicked: row.delete_entry()
                        }
                    }
                }
            }
        }
    }

    Component {
        id: menu_component
        RowMenu {}
    }
}
