import QtQuick
import QtQuick.Shapes
import Quintaris

// A rounded tile filled with a linear gradient at a CSS-style angle (180 runs top to bottom),
// with one white icon centred in it.
Item {
    id: tile

    property real radius: 12
    property real angle: 180
    property color from: "#3a8dff"
    property color to: "#0a6cd8"
    property string icon: ""
    property real icon_size: 23

    // The gradient's start and end points for a box of this size, through its centre.
    readonly property var line: {
        const a = angle * Math.PI / 180
        const dx = Math.sin(a), dy = -Math.cos(a)
        const half = (Math.abs(width * dx) + Math.abs(height * dy)) / 2
        return {x1: width / 2 - dx * half, y1: height / 2 - dy * half,
                x2: width / 2 + dx * half, y2: height / 2 + dy * half}
    }

    Shape {
        id: fill
        anchors.fill: parent
        // Hidden while the clips above leave none of it, as AppIcon's shape.
        visible: Clips.leave_some_of(fill)
        // Multisampled only where the GPU draws it, as AppIcon's shape.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        layer.smooth: true
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: tile.line.x1
                y1: tile.line.y1
                x2: tile.line.x2
                y2: tile.line.y2
                GradientStop { position: 0.0; color: tile.from }
                GradientStop { position: 1.0; color: tile.to }
            }
            PathSvg {
                readonly property real w: tile.width
                readonly property real h: tile.height
                readonly property real r: Math.min(tile.radius, w / 2, h / 2)
                path: `M${r} 0 H${w - r} A${r} ${r} 0 0 1 ${w} ${r} V${h - r} A${r} ${r} 0 0 1 ${w - r} ${h}`
                      + ` H${r} A${r} ${r} 0 0 1 0 ${h - r} V${r} A${r} ${r} 0 0 1 ${r} 0 Z`
            }
        }
    }

    AppIcon {
        objectName: "tile_icon"
        anchors.fill: parent
        name: tile.icon
        size: tile.icon_size
        color: "#ffffff"
    }
}
