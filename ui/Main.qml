import QtQuick
import QtQuick.Window
import Quintaris

Window {
    id: root
    title: "Quintaris"
    width: 1000
    height: 700
    minimumWidth: 800
    minimumHeight: 500
    color: Theme.is_dark ? "#161618" : "#ffffff"

    Item {
        opacity: 0
        Text {
            id: terminalProbe
            text: "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"
            font.family: "DejaVu Sans Mono"
            font.pixelSize: App.terminal_font_size
            verticalAlignment: Text.AlignTop
            wrapMode: Text.NoWrap
            onWidthChanged: App.terminal_probe_w = width
            onHeightChanged: App.terminal_probe_h = height
            Component.onCompleted: {
                App.terminal_probe_w = width
                App.terminal_probe_h = height
            }
        }
    }
}
