import QtQuick

// Asks once whether crash reports may be sent; the topmost overlay.
Item {
    id: root


    signal answered(bool allow)
}
