import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quintaris

// The frame of the small modal popups: a titled card whose children stack below the title.
// Only the popup's own buttons close it: no Escape, no click outside. Opening moves the keyboard
// focus onto the popup (not into a field); the main window hands it back on closing.
Popup {
    id: popup

    property string title: ""
    // The item that had the keyboard focus before the popup opened.
    property Item focus_return: null

    width: 360
    padding: 22
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.NoAutoClose

    background: DialogCard {}

    contentItem: ColumnLayout {
        spacing: 16

        Text {
            objectName: "title"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: popup.title
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: 620
            color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignTop
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
