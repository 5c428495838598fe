import QtQuick
import Quintaris

// The screen of the shown SSH tab. It keeps no terminal state: it draws its input properties and
// reports keys, pointer and wheel through its signals (the main window tells the area it fills).
Rectangle {
    id: root

    property var rows: null
    property var slots: []
    property var selection: null
    property int cursor_col: 0
    property int cursor_row: 0
    property int cursor_cols: 1
    property bool cursor_visible: true
    property real cell_width: 9
    property real cell_height: 18
    property real font_size: 15
    property int scroll_history: 0
    property int scroll_offset: 0
    property string banner: ""
    property color cursor_color: "#D4D4D4"
    property color background: "#1E1E1E"

    signal key(string text, bool control, bool alt, bool shift, bool meta)
    signal copy
    signal paste
    signal zoom(int step)
    signal leave
    signal mouse_down(real x, real y)
    signal mouse_drag(real x, real y)
    signal mouse_up
    signal wheel(real delta_y, bool control, real x, real y)

    function focus_input() {
        fs.forceActiveFocus()
    }

    color: background
    clip: true
    implicitWidth: probe.width
    implicitHeight: probe.height
    Accessible.role: Accessible.StaticText
    Accessible.name: "Terminal"

    // A new view takes the focus once the view it replaces is gone.
    Component.onCompleted: Qt.callLater(focus_input) // qmllint disable type

    Text {
        id: probe
        text: "M".repeat(80)
        font.family: "DejaVu Sans Mono"
        font.pixelSize: root.font_size
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        clip: true
        opacity: 0
        width: Math.ceil(implicitWidth)
        height: Math.ceil(implicitHeight)
        x: (root.width - width) / 2
        y: (root.height - height) / 2
    }

    // Every key press, the local shortcuts, and the text an input method composes (a dead key and
    // the letter after it) as typed.
    TerminalInput {
        id: fs
        objectName: "terminal_focus"
        anchors.fill: parent
        focus: true
        cursor_rectangle: Qt.rect(root.cursor_col * root.cell_width, root.cursor_row * root.cell_height,
                                  root.cursor_cols * root.cell_width, root.cell_height)
        onKey: (text, control, alt, shift, meta) => root.key(text, control, alt, shift, meta)
        onCopy: root.copy()
        onPaste: root.paste()
        onZoom: step => root.zoom(step)
        onLeave: root.leave()
    }

    MouseArea {
        objectName: "terminal_touch"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.IBeamCursor
        onPressed: mouse => {
            root.focus_input()
            root.mouse_down(mouse.x, mouse.y)
        }
        onReleased: root.mouse_up()
        onPositionChanged: mouse => {
            if (pressed) root.mouse_drag(mouse.x, mouse.y)
        }
        onWheel: event => {
            event.accepted = true
            root.wheel(event.angleDelta.y, (event.modifiers & Qt.ControlModifier) !== 0, event.x, event.y)
        }
    }

    Repeater {
        objectName: "terminal_rows"
        model: root.rows
        delegate: TerminalRow {
            required property int index
            required property var runs
            run_model: runs
            screen_row: root.slots[index] ?? 0 // qmllint disable unqualified
            width: root.width // qmllint disable unqualified
            cell_width: root.cell_width // qmllint disable unqualified
            cell_height: root.cell_height // qmllint disable unqualified
            font_size: root.font_size // qmllint disable unqualified
        }
    }

    Repeater {
        objectName: "terminal_selection"
        model: root.selection
        delegate: Item {
            required property int col
            required property int cols
            required property int row
            objectName: "selection_rect"
            opacity: 0.5
            x: col * root.cell_width // qmllint disable unqualified
            y: row * root.cell_height // qmllint disable unqualified
            width: cols * root.cell_width // qmllint disable unqualified
            height: root.cell_height // qmllint disable unqualified

            Rectangle {
                anchors.fill: parent
                color: "#3A6EA5"
            }
        }
    }

    // What an input method is composing, over the cells from the cursor on, until it commits it.
    TerminalRowItem {
        objectName: "terminal_preedit"
        visible: fs.preedit !== ""
        run_model: fs.preedit_runs
        x: root.cursor_col * root.cell_width
        y: root.cursor_row * root.cell_height
        width: Math.max(0, root.width - x)
        height: root.cell_height
        cell_width: root.cell_width
        cell_height: root.cell_height
        font_size: root.font_size
    }

    Rectangle {
        objectName: "terminal_cursor"
        visible: root.cursor_visible
        x: (root.cursor_col + fs.preedit_cursor) * root.cell_width
        y: root.cursor_row * root.cell_height
        width: root.cursor_cols * root.cell_width
        height: root.cell_height
        color: root.cursor_color
        opacity: fs.activeFocus ? 0.6 : 0.25
    }

    Loader {
        objectName: "terminal_scrollbar"
        active: root.scroll_offset > 0 && root.scroll_history > 0
        visible: active
        anchors.fill: parent
        sourceComponent: TerminalScrollbar {
            view_width: root.width // qmllint disable unqualified
            view_height: root.height // qmllint disable unqualified
            cell_height: root.cell_height // qmllint disable unqualified
            history: root.scroll_history // qmllint disable unqualified
            offset: root.scroll_offset // qmllint disable unqualified
        }
    }

    Loader {
        objectName: "terminal_banner"
        active: root.banner !== ""
        visible: active
        anchors.fill: parent
        sourceComponent: TerminalBanner {
            text: root.banner // qmllint disable unqualified
            view_width: root.width // qmllint disable unqualified
            view_height: root.height // qmllint disable unqualified
            cell_height: root.cell_height // qmllint disable unqualified
            font_size: root.font_size // qmllint disable unqualified
        }
    }
}
