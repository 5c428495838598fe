import QtQuick

// The help dialog; covers the window while it is open.
Item {
    id: root

    property string app_version: ""
    property string diagnostics_path: ""
    property bool crash_reporting_enabled: false

    signal crash_reporting_toggled(bool enabled)
    signal close_requested
}
