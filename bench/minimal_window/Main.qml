import QtQuick

// The smallest Qt Quick window worth the name: what the start-up benchmark sets beside the program.
Window {
    title: "Minimal Qt Quick window"
    width: 1000
    height: 700
    visible: true

    Rectangle {
        anchors.fill: parent
        color: "#ffffff"

        Text {
            anchors.centerIn: parent
            text: "A minimal Qt Quick window"
        }
    }
}
