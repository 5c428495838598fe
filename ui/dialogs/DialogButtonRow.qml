import QtQuick
import QtQuick.Layouts
import Quintaris

// The last row of a dialog: "Cancel" (unless the dialog only informs), then the dialog's action,
// packed at the right end.
RowLayout {
    id: row

    property string action_text: ""
    property bool action_danger: false
    property bool action_enabled: true
    property bool cancel_shown: true

    signal cancel_clicked
    signal action_clicked

    Layout.fillWidth: true
    Layout.preferredHeight: 32
    Layout.maximumHeight: 32
    spacing: 10

    Item {
        Layout.fillWidth: true
    }

    ModernButton {
        objectName: "cancel_button"
        visible: row.cancel_shown
        text: "Cancel"
        onClicked: row.cancel_clicked()
    }

    ModernButton {
        objectName: "action_button"
        text: row.action_text
        primary: !row.action_danger
        danger: row.action_danger
        is_enabled: row.action_enabled
        onClicked: row.action_clicked()
    }
}
