import QtQuick
import QtQuick.Controls

// The new-connection popup; the main window creates one for every request.
Popup {
    id: root

    property string name_text: ""
    property string protocol: "RDP"

    signal name_edited(string text)
    signal protocol_chosen(string protocol)
    signal create_clicked
    signal cancel_clicked

    width: 360
    x: parent ? (parent.width - 320) / 2 : 0
    y: parent ? (parent.height - 150) / 2 : 0
    closePolicy: Popup.NoAutoClose
    padding: 0
    height: 222
}
