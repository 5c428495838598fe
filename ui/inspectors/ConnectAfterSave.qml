import QtQml

// Connect stores the form first: `run` asks for the save, and the connect follows once that save
// has ended without reporting a failure (a failed save opens the connection-error dialog, so
// `connection_error` is set by then). A connect waits for the save of the entry it was asked
// for: selecting another entry meanwhile drops it.
QtObject {
    property bool saving: false
    property string connection_error: ""
    property int selected_server_id: -1
    property bool waiting: false

    signal save_requested
    signal connect_requested

    function run() {
        save_requested()
        if (saving)
            waiting = true
        else
            connect_if_saved()
    }

    function connect_if_saved() {
        if (connection_error === "")
            connect_requested()
    }

    onSavingChanged: {
        if (saving || !waiting)
            return
        waiting = false
        connect_if_saved()
    }
    onSelected_server_idChanged: waiting = false
}
