import QtQuick
import Quintaris

// One row slot of the terminal: its runs at their columns, drawn at the screen row it is given.
// The runs are a list model of the slot's own, so a changed row repaints only itself and a row
// that moves is not painted again.
TerminalRowItem {
    property int screen_row: 0

    objectName: "terminal_row"
    x: 0
    y: screen_row * cell_height
    height: cell_height
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
