import QtQuick
import QtQuick.Shapes
import Quintaris

// One line icon from the built-in set, stroked 1.5 px and centred in its box at `size`.
Item {
    id: root

    property string name: ""
    property color color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
    property real size: 16

    readonly property string path_data: IconPaths.lookup(name)

    Item {
        id: square
        objectName: "square"
        x: (root.width - root.size) / 2
        y: (root.height - root.size) / 2
        width: root.size
        height: root.size
        clip: true
        // Hidden while the clips above leave none of it, where the software renderer would draw
        // it all the same.
        visible: Clips.leave_some_of(square)
        // Multisampled through a layer where the GPU draws the shape, which leaves its edges
        // jagged otherwise. Qt Quick's software renderer draws the shape antialiased itself, and
        // its layers apply the device pixel ratio twice (at a scale of 2 the icon would be drawn
        // wholly outside its layer) and now and then miss a change of colour, which left a
        // connected tab's status icon orange.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        layer.smooth: true

        Shape {
            id: shape
            // 24 view-box units span the square less the stroke, so the stroke stays inside.
            readonly property real unit: (root.size - 1.5) / 24
            x: 0.75
            y: 0.75
            width: 24
            height: 24
            transformOrigin: Item.TopLeft
            scale: unit
            visible: root.path_data !== ""

            ShapePath {
                fillColor: "transparent"
                strokeColor: root.color
                strokeWidth: 1.5 / shape.unit
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
                miterLimit: 4
                PathSvg { path: root.path_data }
            }
        }
    }
}
