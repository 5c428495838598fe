import QtQuick
import Quintaris

// How far the terminal is scrolled back: the screen's share of all rows, at its place in them.
Item {
    id: bar

    property real view_width: 0
    property real view_height: 0
    property real cell_height: 18
    property int history: 0
    property int offset: 0

    readonly property real visible_rows: Math.floor(view_height / cell_height)
    readonly property real thumb_height: {
        const h = view_height * visible_rows / (history + visible_rows)
        return isNaN(h) || h < 24 ? 24 : h
    }

    Rectangle {
        objectName: "scrollbar_thumb"
        x: bar.view_width - 9
        y: (1 - bar.offset / bar.history) * (bar.view_height - bar.thumb_height)
        width: 5
        height: bar.thumb_height
        radius: 2.5
        color: Qt.rgba(1, 1, 1, 0x66 / 255)
    }
}
