import QtQuick
import QtQuick.Controls

// The rename popup; the main window creates one for every request.
Popup {
    id: root

    property string name_text: ""

    signal name_edited(string text)
    signal save_clicked
    signal cancel_clicked

    width: 360
    x: parent ? (parent.width - 320) / 2 : 0
    y: parent ? (parent.height - 150) / 2 : 0
    closePolicy: Popup.NoAutoClose
    padding: 0
    height: 176
}
