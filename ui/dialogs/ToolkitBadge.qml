import QtQuick
import QtQuick.Layouts
import Quintaris

// The help dialog's badge of the UI toolkit the program is built with.
Rectangle {
    radius: 10
    border.width: 1
    color: Theme.is_dark ? "#161618" : "#f7f7f9"
    border.color: Theme.is_dark ? "#21ffffff" : "#21000000"

    RowLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            radius: 12
            color: "#41cd52"

            Text {
                anchors.centerIn: parent
                text: "Qt"
                textFormat: Text.PlainText
                font.pixelSize: 24
                font.weight: 800
                color: "#ffffff"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            DialogText {
                text: "Made with Qt"
                font.weight: 620
                color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
            }
            DialogText {
                text: "Qt Quick \u00b7 qt.io"
                font.pixelSize: 12
                color: Theme.is_dark ? "#84848b" : "#707077"
            }
        }
    }
}
