import QtQuick
import Qt5Compat.GraphicalEffects

// A blurred drop shadow of `source`, for a source that stays visible or that the shadow draws
// with it. Only where Qt Quick draws with the GPU's shaders: its software renderer runs no shader
// effect, and building this one there would load OpenGL for nothing. `active` says whether the
// shadow (with its source) is drawn.
Loader {
    id: shadow

    property Item source
    property real radius: 0
    property int samples: 0
    property real horizontalOffset: 0
    property real verticalOffset: 0
    property color color: "#66000000"
    // False hides the shadow (and builds none).
    property bool shown: true

    active: shown && GraphicsInfo.api !== GraphicsInfo.Unknown && GraphicsInfo.api !== GraphicsInfo.Software
    visible: active
    // qmllint disable unqualified
    sourceComponent: DropShadow {
        source: shadow.source
        transparentBorder: true
        radius: shadow.radius
        samples: shadow.samples
        horizontalOffset: shadow.horizontalOffset
        verticalOffset: shadow.verticalOffset
        color: shadow.color
    }
    // qmllint enable unqualified
}
