import QtQuick
import Quintaris

// One row slot of the terminal: its runs at their columns, drawn at the screen row it is given.
// The runs are a list model of the slot's own, so a changed run updates only its element.
Item {
    id: row

    property var run_model: null
    property int screen_row: 0
    property real cell_width: 9
    property real cell_height: 18
    property real font_size: 15

    objectName: "terminal_row"
    x: 0
    y: screen_row * cell_height
    height: cell_height

    Repeater {
        model: row.run_model
        delegate: Item {
            id: run

            required property string text
            required property int col
            required property int cols
            required property color fg
            required property color bg
            required property bool has_bg
            required property bool bold
            required property bool italic
            required property bool underline

            objectName: "terminal_run"
            x: col * row.cell_width // qmllint disable unqualified
            width: cols * row.cell_width // qmllint disable unqualified
            height: row.cell_height // qmllint disable unqualified

            // Shown or hidden, never made or destroyed: a run element is updated in place.
            Rectangle {
                objectName: "run_background"
                visible: run.has_bg
                width: run.width
                height: run.height
                color: run.bg
            }

            Text {
                objectName: "run_text"
                text: run.text
                textFormat: Text.PlainText
                color: run.fg
                font.family: "DejaVu Sans Mono"
                font.pixelSize: row.font_size // qmllint disable unqualified
                font.weight: run.bold ? Font.Bold : Font.Normal
                font.italic: run.italic
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                width: implicitWidth
                height: implicitHeight
                x: (run.width - width) / 2
                y: (row.cell_height - height) / 2 // qmllint disable unqualified
                Accessible.role: Accessible.StaticText
                Accessible.name: run.text
            }

            Rectangle {
                objectName: "run_underline"
                visible: run.underline
                y: row.cell_height - 2 // qmllint disable unqualified
                width: run.width
                height: 1
                color: run.fg
            }
        }
    }
}
