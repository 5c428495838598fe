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
