import QtQuick
import QtQuick.Layouts
import Quintaris

// The caption above an inspector select, in the style of a Field's caption.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    font.pixelSize: 12
    font.weight: 540
    color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
