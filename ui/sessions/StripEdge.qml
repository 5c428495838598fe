import QtQuick
import Quintaris

// A cut edge of the tab strips: the tabs fade into the bar under an arrow, shown while more tabs
// lie beyond that edge. A click scrolls towards them.
Item {
    id: edge

    property bool shown: false
    // The left edge; else the right one.
    property bool leading: false

    signal clicked

    readonly property color bar: Theme.is_dark ? "#161618" : "#ffffff"
    readonly property color clear: Qt.rgba(bar.r, bar.g, bar.b, 0)

    visible: shown
    width: 34
    height: parent ? parent.height : 48

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: edge.leading ? edge.bar : edge.clear }
            GradientStop { position: 0.45; color: edge.bar }
            GradientStop { position: 0.55; color: edge.bar }
            GradientStop { position: 1.0; color: edge.leading ? edge.clear : edge.bar }
        }
    }

    AppIcon {
        x: edge.leading ? 0 : edge.width - width
        width: 20
        height: edge.height
        name: edge.leading ? "chevron-left" : "chevron-right"
        size: 14
        color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: edge.clicked()
    }

    Accessible.role: Accessible.Button
    Accessible.name: edge.leading ? "Scroll tabs left" : "Scroll tabs right"
    Accessible.onPressAction: edge.clicked()
}
