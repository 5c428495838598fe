import QtQuick
import QtQuick.Layouts

// A divider between cells of a session toolbar: 1 x 20, level with the buttons' tops.
Rectangle {
    Layout.preferredWidth: 1
    Layout.preferredHeight: 20
    Layout.alignment: Qt.AlignTop
    color: "#24ffffff"
}
