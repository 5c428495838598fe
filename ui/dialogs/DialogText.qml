import QtQuick
import QtQuick.Layouts

// A plain text of a dialog, exposed to accessibility as static text under its own words.
// `wraps` breaks it at the layout's width.
Text {
    property bool wraps: false

    Layout.fillWidth: true
    textFormat: Text.PlainText
    font.pixelSize: 13
    wrapMode: wraps ? Text.Wrap : Text.NoWrap
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
