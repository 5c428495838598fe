import QtQuick
import Quintaris

// Gives the window's palette the colours of the current theme: the toolkit's own controls draw
// with it (the file dialogs of the backup, their buttons, lists and text fields).
Item {
    id: palette_setter

    readonly property var dark: ({
            window: "#1f1f22", windowText: "#f5f5f7", base: "#161618", alternateBase: "#222224",
            text: "#f5f5f7", button: "#2a2a2d", buttonText: "#f5f5f7", brightText: "#ffffff",
            light: "#2a2a2d", midlight: "#333336", mid: "#48484c", dark: "#3a3a3e", shadow: "#000000",
            highlight: "#0a84ff", highlightedText: "#ffffff", placeholderText: "#84848b",
            toolTipBase: "#2a2a2e", toolTipText: "#f5f5f7", link: "#0a84ff"
        })
    readonly property var light: ({
            window: "#ffffff", windowText: "#1d1d1f", base: "#ffffff", alternateBase: "#f3f3f5",
            text: "#1d1d1f", button: "#f3f3f5", buttonText: "#1d1d1f", brightText: "#ffffff",
            light: "#f7f7f9", midlight: "#eeeef0", mid: "#d8d8dd", dark: "#b8b8bd", shadow: "#000000",
            highlight: "#0a84ff", highlightedText: "#ffffff", placeholderText: "#707077",
            toolTipBase: "#ffffff", toolTipText: "#1d1d1f", link: "#0a6cd8"
        })

    function apply() {
        const window = Window.window
        if (!window)
            return
        const colours = Theme.is_dark ? dark : light
        for (const role in colours)
            window.palette[role] = colours[role]
    }

    Component.onCompleted: apply()
    Window.onWindowChanged: apply()

    Connections {
        target: Theme
        function onIs_dark_changed() {
            palette_setter.apply()
        }
    }
}
