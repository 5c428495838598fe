import QtQuick
import Quintaris

// The connection-error dialog bound to the error shown. The main window loads it by its file name
// when it first shows it, so that a window that never shows it does not load its types.
ConnectionErrorDialog {
    error_title: App.connection_error_title
    error_text: App.connection_error
    onDismissed: {
        App.connection_error = ""
        App.switch_tab(-1)
    }
}
