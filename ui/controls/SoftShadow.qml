import QtQuick

// A blurred drop shadow of `source`, for a source that stays visible or that the shadow draws
// with it. Only where Qt Quick draws with the GPU's shaders: its software renderer runs no shader
// effect, and building this one there would load OpenGL for nothing. The shadow itself
// (SoftShadowEffect.qml) is loaded by its file name, so that the shader effects' module and the
// shader compiler it brings (some 8 MiB and a tenth of a second at start) are loaded only where a
// shadow is drawn.
Item {
    id: shadow

    property Item source
    property real radius: 0
    property int samples: 0
    property real horizontalOffset: 0
    property real verticalOffset: 0
    property color color: "#66000000"
    // False hides the shadow (and builds none).
    property bool shown: true
    // Whether the shadow (with its source) is drawn.
    readonly property bool active: effect.active

    Loader {
        id: effect
        anchors.fill: parent
        active: shadow.shown && GraphicsInfo.api !== GraphicsInfo.Unknown && GraphicsInfo.api !== GraphicsInfo.Software
        visible: active
        source: "SoftShadowEffect.qml"
    }
}
