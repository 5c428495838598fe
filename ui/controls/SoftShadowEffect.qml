import QtQuick
import Qt5Compat.GraphicalEffects

// The shadow a SoftShadow draws, with the settings of the SoftShadow whose Loader holds it.
DropShadow {
    readonly property SoftShadow settings: parent ? parent.parent as SoftShadow : null

    source: settings ? settings.source : null
    transparentBorder: true
    radius: settings ? settings.radius : 0
    samples: settings ? settings.samples : 0
    horizontalOffset: settings ? settings.horizontalOffset : 0
    verticalOffset: settings ? settings.verticalOffset : 0
    color: settings ? settings.color : "transparent"
}
