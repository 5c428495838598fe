import QtQuick
import QtQuick.Controls
import Quintaris

// The scrolling rows of the tree and the filler below them. A click on the filler clears the
// selection; a drop that lands on no row moves the entry to the end of the top level.
DropArea {
    id: list

    property SidebarInterface sidebar: null

    readonly property int row_count: view.count
    readonly property real rows_bottom: 2 + 36 * row_count
    // The entry whose row last took the keyboard focus. Rows are updated in place, so after a
    // refresh a row may show another entry: the focus follows the entry, not the row's place.
    property int focused_entry: -1

    // The first row (of those the view has made) that `matches`; null when none does.
    function find_row(matches) {
        for (let i = 0; i < view.count; ++i) {
            const shown = view.itemAtIndex(i) as TreeRow
            if (shown && matches(shown))
                return shown
        }
        return null
    }

    // The keyboard is in the list: on a row, also one just removed and not yet gone, or on none.
    function holds_focus(item) {
        for (let up = item; up !== null; up = up.parent) {
            if (up === view)
                return true
        }
        return item === null
    }

    // After the rows changed: a row that holds the focus but now shows another entry, or a focus
    // lost with a removed row, goes back to the focused entry's row; with the entry gone, no row
    // keeps the keys.
    function keep_focus_on_entry() {
        if (focused_entry === -1)
            return
        const holder = find_row(shown => shown.has_keyboard_focus)
        if (holder && holder.node_id === focused_entry)
            return
        if (!holder && !holds_focus(list.Window.activeFocusItem))
            return
        const target = find_row(shown => shown.node_id === focused_entry)
        if (target)
            target.take_focus()
        else
            list.forceActiveFocus(Qt.OtherFocusReason)
    }

    Connections {
        target: list.sidebar ? list.sidebar.nodes : null
        ignoreUnknownSignals: true
        function onRows_set() {
            list.keep_focus_on_entry()
        }
    }

    // A drop on a row belongs to the row, also when the row refuses it (a drop on itself).
    function over_row(x, y) {
        const content_y = y + view.contentY - view.originY + view.topMargin
        if (x < 8 || x >= view.width - 8 || content_y < 2 || content_y >= rows_bottom)
            return false
        return (content_y - 2) % 36 < 34
    }

    function accepts(drag) {
        return drag.formats.indexOf("text/plain") >= 0 && !over_row(drag.x, drag.y)
    }

    onEntered: drag => {
        drag.accepted = accepts(drag)
    }
    onPositionChanged: drag => {
        drag.accepted = accepts(drag)
    }
    onDropped: drop => {
        if (!accepts(drop) || !sidebar)
            return
        drop.accept(Qt.MoveAction)
        sidebar.move_requested(drop.text, -1)
    }

    ScrollView {
        anchors.fill: parent
        ScrollBar.horizontal.policy: ScrollBar.AsNeeded
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ListView {
            id: view
            objectName: "connection_rows"
            clip: true
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            model: list.sidebar ? list.sidebar.nodes : null
            topMargin: 2
            delegate: TreeRow {
                required property var model

                x: 8
                width: ListView.view.width - 16
                // qmllint disable unqualified
                sidebar: list.sidebar
                // qmllint enable unqualified
                node_id: model.id
                node_name: model.name
                depth: model.depth
                is_folder: model.is_folder
                is_expanded: model.is_expanded
                protocol: model.protocol
                security_protocol: model.security_protocol
                onHas_keyboard_focusChanged: {
                    if (has_keyboard_focus)
                        list.focused_entry = node_id // qmllint disable unqualified
                }
            }
            // qmllint disable unqualified
            footer: Item {
                width: view.width
                height: (view.count > 0 ? 2 : 0) + filler.height + 8

                MouseArea {
                    id: filler
                    objectName: "list_filler"
                    x: 8
                    y: view.count > 0 ? 2 : 0
                    width: view.width - 16
                    height: Math.max(44, view.height - list.rows_bottom - 8)
                    onClicked: {
                        if (list.sidebar)
                            list.sidebar.clear_selection()
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
