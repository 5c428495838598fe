import QtQuick

// The connection-error dialog; covers the window while an error text is set.
Item {
    id: root

    property string error_title: ""
    property string error_text: ""

    signal dismissed
}
