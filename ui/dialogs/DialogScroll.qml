import QtQuick
import QtQuick.Controls

// The content of a dialog, laid out at the dialog's own size in a view that may be smaller: a
// dialog fitted into a window with too little room for it (fitted()) shows its content in part and
// scrolls it, by the wheel over the dialog or beside it, by dragging, by its scroll bars, and to
// whichever control takes the keyboard focus. While everything fits nothing scrolls.
Item {
    id: scroll

    property real content_width: 0
    property real content_height: 0
    default property alias content: page.data
    readonly property bool scrolls: view.interactive

    // The room a shrunk dialog keeps to each edge of the window.
    readonly property real window_margin: 24

    // The size a dialog of size `wanted` takes in `room`: its own, or what the room leaves inside
    // the margins.
    function fitted(wanted, room) {
        return Math.max(0, Math.min(wanted, room - 2 * window_margin))
    }

    function clamped(value, room) {
        return Math.max(0, Math.min(value, room))
    }

    // A wheel turned anywhere over the dialog's frame scrolls the content, one notch 48 px.
    function scroll_by(wheel) {
        wheel.accepted = true
        const step = delta => delta / 120 * 48
        const dx = wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : step(wheel.angleDelta.x)
        const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : step(wheel.angleDelta.y)
        view.contentX = clamped(view.contentX - dx, view.contentWidth - view.width)
        view.contentY = clamped(view.contentY - dy, view.contentHeight - view.height)
    }

    // Scrolls as little as brings `item`, when it is inside the content and no larger than the
    // view, wholly into view.
    function reveal(item) {
        let inside = false
        for (let at = item; at && !inside; at = at.parent)
            inside = at === page
        if (!inside || item === page)
            return
        const box = item.mapToItem(page, 0, 0, item.width, item.height)
        if (box.width <= view.width)
            view.contentX = clamped(Math.min(Math.max(view.contentX, box.x + box.width - view.width), box.x),
                                    view.contentWidth - view.width)
        if (box.height <= view.height)
            view.contentY = clamped(Math.min(Math.max(view.contentY, box.y + box.height - view.height), box.y),
                                    view.contentHeight - view.height)
    }

    Flickable {
        id: view
        objectName: "dialog_view"
        anchors.fill: parent
        readonly property bool tall: contentHeight > height + 0.5
        readonly property bool wide: contentWidth > width + 0.5
        clip: interactive
        interactive: tall || wide
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: scroll.content_width
        contentHeight: scroll.content_height

        Item {
            id: page
            objectName: "dialog_page"
            width: scroll.content_width
            height: scroll.content_height
        }
    }

    // Bound to the view by hand rather than attached to it: with Qt 6.4, a bar attached here over
    // a list with an attached bar of its own (the folder chooser's) crashed the next window that
    // showed one.
    ScrollBar {
        objectName: "dialog_vertical_bar"
        orientation: Qt.Vertical
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
        // Clear of the card's rounded corners.
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        visible: view.tall
        policy: ScrollBar.AlwaysOn
        size: view.visibleArea.heightRatio
        position: view.visibleArea.yPosition
        onPositionChanged: if (pressed) view.contentY = position * view.contentHeight
    }
    ScrollBar {
        objectName: "dialog_horizontal_bar"
        orientation: Qt.Horizontal
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 4
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        visible: view.wide
        policy: ScrollBar.AlwaysOn
        size: view.visibleArea.widthRatio
        position: view.visibleArea.xPosition
        onPositionChanged: if (pressed) view.contentX = position * view.contentWidth
    }

    Connections {
        target: scroll.Window.window
        function onActiveFocusItemChanged() {
            scroll.reveal(scroll.Window.window.activeFocusItem)
        }
    }
}
