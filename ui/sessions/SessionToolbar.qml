import QtQuick
import QtQuick.Layouts
import Quintaris

// The floating toolbar of a session view, over the whole view: a bar at the top with a grip that
// drags it sideways and the cells the view puts in it, shown while pinned or revealed, and a small
// handle where it will appear while it is hidden. The view reveals it (`revealed` = true) from
// its own pointer handling; it hides 2.5 s after the pointer has left it. Looks the same in both
// themes.
Item {
    id: toolbar

    property bool pinned: false
    // Hides the handle while the session connects.
    property bool connecting: false
    property bool revealed: false
    // The view's pointer is in the reveal zone, or over one of the buttons that keep the
    // toolbar up: either keeps it from hiding.
    property bool pointer_in_zone: false
    property bool buttons_hovered: false
    default property alias cells: bar_row.data

    readonly property bool shown: pinned || revealed
    readonly property bool hovered: grip_ta.containsMouse || buttons_hovered
    property bool dragging: false
    property real drag_anchor: 0
    property real drag_offset: 0

    // The reveal zone: the bar's width and 20 on each side, from the top down to its bottom.
    function in_zone(x, y) {
        return y < 52 && x > bar.x - 20 && x < bar.x + bar.implicitWidth + 20
    }

    Timer {
        objectName: "hide_timer"
        interval: 2500
        running: toolbar.revealed && !toolbar.pinned && !toolbar.dragging && !toolbar.pointer_in_zone
                 && !toolbar.hovered
        onTriggered: toolbar.revealed = false
    }

    Rectangle {
        objectName: "grip"
        visible: !toolbar.shown && !toolbar.connecting
        x: bar.x + (bar.implicitWidth - 42) / 2
        y: 6
        width: 42
        height: 4
        radius: 2
        color: "#59ffffff"
    }

    Item {
        id: bar
        objectName: "bar"
        // Centred, moved by the drag, and kept 8 px inside both edges (the left one wins).
        x: Math.max(8, Math.min((toolbar.width - implicitWidth) / 2 + toolbar.drag_offset,
                                toolbar.width - implicitWidth - 8))
        y: 12
        implicitWidth: bar_row.implicitWidth + 12
        width: implicitWidth
        height: 40
        opacity: toolbar.shown ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: 160
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }

        Rectangle {
            id: bar_fill
            anchors.fill: parent
            // Drawn by its shadow where the shadow is drawn.
            visible: !bar_shadow.active
            radius: 12
            color: "#e61c1c1e"
            border.width: 1
            border.color: "#24ffffff"
        }
        SoftShadow {
            id: bar_shadow
            anchors.fill: bar_fill
            source: bar_fill
            radius: 20
            samples: 41
            verticalOffset: 6
            color: "#66000000"
        }

        RowLayout {
            id: bar_row
            objectName: "bar-row"
            x: 6
            y: 6
            height: 28
            spacing: 6

            Rectangle {
                objectName: "bar_grip"
                Layout.preferredWidth: 14
                Layout.fillHeight: true
                radius: 7
                color: grip_ta.containsMouse ? "#1fffffff" : "transparent"
                Row {
                    anchors.centerIn: parent
                    spacing: 3
                    Repeater {
                        model: 2
                        Rectangle {
                            width: 2
                            height: 16
                            radius: 1
                            color: "#8affffff"
                        }
                    }
                }
                MouseArea {
                    id: grip_ta
                    objectName: "grip-ta"
                    anchors.fill: parent
                    enabled: toolbar.shown
                    hoverEnabled: true
                    acceptedButtons: Qt.AllButtons
                    cursorShape: Qt.SizeAllCursor
                    function pointer_x(mouse) { return mapToItem(toolbar, mouse.x, 0).x }
                    onPressed: mouse => {
                        toolbar.dragging = true
                        toolbar.drag_anchor = pointer_x(mouse) - toolbar.drag_offset
                    }
                    onPositionChanged: mouse => {
                        if (toolbar.dragging) toolbar.drag_offset = pointer_x(mouse) - toolbar.drag_anchor
                    }
                    onReleased: toolbar.dragging = false
                    onCanceled: toolbar.dragging = false
                }
            }
        }
    }
}
