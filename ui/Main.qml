import QtQuick
import QtQuick.Window

Window {
    title: "Quintaris"
    width: 1000
    height: 700
    minimumWidth: 800
    minimumHeight: 500
}
