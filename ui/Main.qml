import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Quintaris

// The main window: the sidebar column, the tab bar over the main area with the one view that the
// selection or the shown tab picks, and the modal overlays stacked above everything.
Window {
    id: root

    // Kinds of the shown tab by id range: -1 none, 1000000..1999999 SSH, 2000000 up VNC, else RDP.
    readonly property bool ssh_tab_active: App.active_connection_tab >= 1000000 && App.active_connection_tab <= 1999999
    readonly property bool vnc_tab_active: App.active_connection_tab >= 2000000
    readonly property bool ssh_selected: is_connection_of("SSH")
    readonly property bool vnc_selected: is_connection_of("VNC")

    property bool help_visible: false
    property int pending_delete_id: -1
    property string pending_delete_name: ""
    property string new_folder_name: ""
    property string new_connection_name: ""
    property string new_connection_protocol: "RDP"
    property string rename_text: ""
    property var new_folder_popup: null
    property var new_connection_popup: null
    property var rename_popup: null

    property int recorded_tab: -1

    function is_connection_of(protocol) {
        return App.selected_protocol === protocol && !App.selected_is_folder && App.selected_server_id !== -1
    }

    // Connects each named signal of `source` to the MainWindow callback of the same name.
    function forward(source, names) {
        for (const name of names)
            source[name].connect(App[name])
    }

    // The connection the form holds, or is loading, is not read again: the form keeps what the
    // user typed into it.
    function select_entry(id, name, is_folder, protocol) {
        const shown = !is_folder && !App.selected_is_folder && App.selected_server_id === id
                      && (App.server_details_id === id || App.server_details_loading)
        App.selected_server_id = id
        App.selected_server_name = name
        App.selected_is_folder = is_folder
        App.selected_protocol = protocol
        if (is_folder)
            return
        App.switch_tab(-1)
        if (shown)
            return
        if (protocol === "SSH")
            App.ssh_load_details(id)
        else if (protocol === "VNC")
            App.vnc_load_details(id)
        else
            App.load_server_details(id)
    }

    function clear_selection() {
        App.selected_server_id = -1
        App.selected_server_name = ""
        App.selected_is_folder = false
        App.selected_protocol = "RDP"
        App.save_feedback = ""
    }

    function request_delete(id, name, is_folder) {
        if (is_folder) {
            pending_delete_name = name
            pending_delete_id = id
        } else {
            App.delete_item(id)
        }
    }

    function answer_delete(delete_folder) {
        if (delete_folder)
            App.delete_item(pending_delete_id)
        pending_delete_id = -1
        pending_delete_name = ""
    }

    // Replaces the popup of one kind by a fresh instance of the popup in `file`, placed once from
    // the window's size. The file is loaded when a popup of its kind is first asked for.
    function show_popup(file, handle, properties) {
        close_popup(handle)
        properties.x = (root.width - 320) / 2
        properties.y = (root.height - 150) / 2
        const popup = Qt.createComponent(file).createObject(root_item, properties)
        popup.open()
        root[handle] = popup
        return popup
    }

    function close_popup(handle) {
        const popup = root[handle]
        root[handle] = null
        if (!popup)
            return
        popup.close()
        popup.destroy()
    }

    function open_new_folder() {
        new_folder_name = ""
        const popup = show_popup("AddFolderPopup.qml", "new_folder_popup",
                                 { name_text: Qt.binding(() => root.new_folder_name) })
        popup.name_edited.connect(text => root.new_folder_name = text)
        popup.create.connect(name => {
            App.add_folder(name)
            root.close_popup("new_folder_popup")
        })
        popup.cancel.connect(() => root.close_popup("new_folder_popup"))
    }

    function open_new_connection() {
        new_connection_name = ""
        const popup = show_popup("AddServerPopup.qml", "new_connection_popup", {
            name_text: Qt.binding(() => root.new_connection_name),
            protocol: Qt.binding(() => root.new_connection_protocol)
        })
        popup.name_edited.connect(text => root.new_connection_name = text)
        popup.protocol_chosen.connect(protocol => root.new_connection_protocol = protocol)
        popup.create.connect(name => {
            if (root.new_connection_protocol === "SSH")
                App.add_ssh_server(name)
            else if (root.new_connection_protocol === "VNC")
                App.add_vnc_server(name)
            else
                App.add_server(name)
            root.close_popup("new_connection_popup")
        })
        popup.cancel.connect(() => root.close_popup("new_connection_popup"))
    }

    // The tree controller stores the trimmed name and, once the store took it, shows it as the
    // selected name; a refused or blank name leaves the selection as it was.
    function open_rename() {
        rename_text = App.selected_server_name
        const popup = show_popup("RenamePopup.qml", "rename_popup",
                                 { name_text: Qt.binding(() => root.rename_text) })
        popup.name_edited.connect(text => root.rename_text = text)
        popup.save.connect(name => {
            App.edit_item(App.selected_server_id, name)
            root.close_popup("rename_popup")
        })
        popup.cancel.connect(() => root.close_popup("rename_popup"))
    }

    // The tree controller makes the copy on the store's writer thread and then offers it for
    // renaming (rename_offer_id).
    function duplicate_entry(id) {
        App.duplicate_item(id)
    }

    // Opens the rename popup on an offered entry while it is the selected one.
    function take_rename_offer() {
        const offered = App.rename_offer_id
        if (offered === -1)
            return
        App.rename_offer_id = -1
        if (App.selected_server_id === offered)
            open_rename()
    }

    // Raises rdp_focus_lost once per processing pass in which the shown tab really changed.
    function check_active_tab() {
        if (App.active_connection_tab === recorded_tab)
            return
        recorded_tab = App.active_connection_tab
        App.rdp_focus_lost()
    }

    title: "Quintaris"
    width: 1000
    height: 700
    minimumWidth: 800
    minimumHeight: 500
    color: Theme.is_dark ? "#161618" : "#ffffff"

    Component.onCompleted: {
        recorded_tab = App.active_connection_tab
        ModalFocus.window = root
    }

    Connections {
        target: App
        function onActive_connection_tab_changed() {
            // Qt 6.4 declares Qt.callLater as a property, not a method.
            Qt.callLater(root.check_active_tab) // qmllint disable type
        }
        function onRename_offer_id_changed() {
            root.take_rename_offer()
        }
    }

    Timer {
        id: save_feedback_timer
        objectName: "save_feedback_timer"
        interval: 2200
        repeat: true
        running: App.save_feedback !== ""
        onTriggered: App.save_feedback = ""
    }

    // Measures the terminal font's cell; never visible and never part of the window's size limits.
    Item {
        opacity: 0

        Text {
            id: terminal_probe
            objectName: "terminal-probe"
            text: "M".repeat(80)
            font.family: "DejaVu Sans Mono"
            font.pixelSize: App.terminal_font_size
            verticalAlignment: Text.AlignTop
            wrapMode: Text.NoWrap
            width: implicitWidth
            height: implicitHeight
            x: (root.width - width) / 2
            y: (root.height - height) / 2
        }
    }

    ThemePalette {}

    Binding {
        target: App
        property: "terminal_probe_w"
        value: terminal_probe.implicitWidth
    }

    Binding {
        target: App
        property: "terminal_probe_h"
        value: terminal_probe.implicitHeight
    }

    // The area the terminal view fills, also while no SSH tab is shown.
    Binding {
        target: App
        property: "terminal_area"
        value: Qt.size(terminal_area.width, terminal_area.height)
    }

    Item {
        id: root_item
        objectName: "root_item"
        anchors.fill: parent

        // Everything behind the modal elements; off while one is shown, so that no key or
        // pointer event reaches a view or a control behind it.
        RowLayout {
            anchors.fill: parent
            spacing: 0
            enabled: !ModalFocus.shown

            ServerSidebar {
                objectName: "sidebar"
                Layout.fillHeight: true
                Layout.minimumWidth: App.sidebar_visible ? 256 : 0
                Layout.maximumWidth: App.sidebar_visible ? 256 : 0
                Layout.preferredWidth: 0
                panel_visible: App.sidebar_visible
                selected_id: App.selected_server_id
                nodes: App.servers
                search_status: App.search_status
                onItem_selected: (id, name, is_folder, protocol) => root.select_entry(id, name, is_folder, protocol)
                onClear_selection: root.clear_selection()
                onDelete_requested: (id, name, is_folder) => root.request_delete(id, name, is_folder)
                onDuplicate_requested: id => root.duplicate_entry(id)
                onRename_requested: root.open_rename()
                onNew_folder_requested: root.open_new_folder()
                onNew_connection_requested: root.open_new_connection()
                onBackup_requested: App.backup_mode = 1
                onSearch_edited: text => App.search_changed(text)
                onToggle_requested: id => App.toggle_folder(id)
                onMove_requested: (data, target_id) => App.move_item(data, target_id)
            }

            Rectangle {
                objectName: "content"
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Theme.is_dark ? "#161618" : "#ffffff"

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    TabBar {
                        objectName: "tab_bar"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 48
                        Layout.maximumHeight: 48
                        active_tab_id: App.active_connection_tab
                        rdp_tab_rows: App.connection_tabs
                        ssh_tab_rows: App.ssh_tabs
                        vnc_tab_rows: App.vnc_tabs
                        sidebar_visible: App.sidebar_visible
                        mic_indicator_visible: App.session_mic_active && App.active_connection_tab !== -1
                                               && App.active_connection_tab < 1000000
                        onSwitch_rdp_tab: id => App.switch_tab(id)
                        onSwitch_ssh_tab: id => App.switch_ssh_tab(id)
                        onSwitch_vnc_tab: id => App.switch_vnc_tab(id)
                        onClose_rdp_tab: id => App.close_tab(id)
                        onClose_ssh_tab: id => App.close_ssh_tab(id)
                        onClose_vnc_tab: id => App.close_vnc_tab(id)
                        onTheme_changed: dark => App.theme_changed(dark)
                        onToggle_sidebar: App.toggle_sidebar()
                        onHelp_requested: root.help_visible = true
                    }

                    Item {
                        id: main_area
                        objectName: "main_area"
                        Layout.fillWidth: true
                        Layout.fillHeight: true

                        Loader {
                            objectName: "view_ServerInspector"
                            anchors.fill: parent
                            active: App.active_connection_tab === -1 && !root.ssh_selected && !root.vnc_selected
                            visible: active
                            sourceComponent: ServerInspector {
                                selected_server_id: App.selected_server_id
                                selected_server_name: App.selected_server_name
                                selected_is_folder: App.selected_is_folder
                                save_feedback: App.save_feedback
                                no_servers: App.servers.count === 0
                                loading: App.server_details_loading
                                saving: App.server_details_saving
                                details_id: App.server_details_id
                                load_error: App.server_details_error
                                password_state: App.server_password_state
                                connection_error: App.connection_error
                                server_ip: App.server_ip
                                server_port: App.server_port
                                server_username: App.server_username
                                server_password: App.server_password
                                server_password_storage: App.server_password_storage
                                server_resolution: App.server_resolution
                                server_resolution_scale: App.server_resolution_scale
                                server_quality: App.server_quality
                                server_security_protocol: App.server_security_protocol
                                server_enable_clipboard: App.server_enable_clipboard
                                server_enable_audio: App.server_enable_audio
                                server_enable_microphone: App.server_enable_microphone
                                server_enable_drive: App.server_enable_drive
                                server_drive_path: App.server_drive_path
                                server_drive_label: App.server_drive_label
                                server_drive_read_only: App.server_drive_read_only
                                onEdited: (name, value) => App[name] = value
                                onDeselect_folder: root.clear_selection() // qmllint disable unqualified
                                onReload_details: id => App.load_server_details(id)
                                Component.onCompleted: root.forward(this, ["save_server_details", "connect_rdp", "browse_folder", "unlock_keyring"])
                            }
                        }

                        Loader {
                            objectName: "view_SshInspector"
                            anchors.fill: parent
                            active: App.active_connection_tab === -1 && root.ssh_selected
                            visible: active
                            source: "SshInspectorPane.qml"
                            onLoaded: root.forward(item, ["save_ssh_details", "connect_ssh", "browse_identity_file"])
                        }

                        Loader {
                            objectName: "view_VncInspector"
                            anchors.fill: parent
                            active: App.active_connection_tab === -1 && root.vnc_selected
                            visible: active
                            source: "VncInspectorPane.qml"
                            onLoaded: root.forward(item, ["save_vnc_details", "connect_vnc", "unlock_keyring"])
                        }

                        Loader {
                            objectName: "view_RdpSessionView"
                            anchors.fill: parent
                            active: App.active_connection_tab !== -1 && !root.ssh_tab_active && !root.vnc_tab_active
                            visible: active
                            source: "RdpSessionPane.qml"
                            onLoaded: root.forward(item, [
                                "rdp_key_event", "rdp_mouse_event", "rdp_scroll_event", "rdp_resize",
                                "rdp_focus_lost", "send_cad", "close_tab", "toolbar_pin_changed"])
                        }

                        Loader {
                            id: terminal_area
                            objectName: "view_TerminalView"
                            anchors.fill: parent
                            active: root.ssh_tab_active
                            visible: active
                            source: "TerminalPane.qml"
                        }

                        Loader {
                            objectName: "view_VncSessionView"
                            anchors.fill: parent
                            active: root.vnc_tab_active
                            visible: active
                            source: "VncSessionPane.qml"
                            onLoaded: root.forward(item, [
                                    "vnc_key_event", "vnc_mouse_event", "vnc_scroll_event", "vnc_area_resized",
                                    "vnc_send_cad", "vnc_send_super", "vnc_toggle_view_only", "vnc_release_input",
                                    "close_vnc_tab", "toolbar_pin_changed"])
                        }
                    }
                }
            }
        }

        Loader {
            objectName: "overlay_ConnectionErrorDialog"
            anchors.fill: parent
            active: App.connection_error !== ""
            visible: active
            source: "ConnectionErrorPane.qml"
        }

        Loader {
            objectName: "overlay_HelpDialog"
            anchors.fill: parent
            active: root.help_visible
            visible: active
            sourceComponent: HelpDialog {
                app_version: App.app_version
                diagnostics_path: App.diagnostics_path
                crash_reporting_enabled: App.crash_reporting_enabled
                crash_reporting_available: App.crash_reporting_available
                onCrash_reporting_toggled: enabled => {
                    App.crash_reporting_enabled = enabled
                    App.crash_reporting_changed(enabled)
                }
                onClose_requested: root.help_visible = false // qmllint disable unqualified
            }
        }

        Loader {
            objectName: "overlay_BackupDialog"
            anchors.fill: parent
            active: App.backup_mode !== 0
            visible: active
            source: "BackupPane.qml"
            onLoaded: root.forward(item, [
                    "backup_export", "backup_export_encrypted", "backup_import_pick", "backup_import_confirm",
                    "backup_import_decrypt"])
        }

        Loader {
            objectName: "overlay_DeleteFolderConfirmation"
            anchors.fill: parent
            active: root.pending_delete_id !== -1
            visible: active
            sourceComponent: DeleteFolderConfirmation {
                folder_name: root.pending_delete_name // qmllint disable unqualified
                onAnswered: delete_folder => root.answer_delete(delete_folder)
            }
        }

        Loader {
            objectName: "overlay_CertificateTrustDialog"
            anchors.fill: parent
            active: App.cert_prompt_visible
            visible: active
            source: "CertificateTrustPane.qml"
        }

        Loader {
            objectName: "overlay_ConsentDialog"
            anchors.fill: parent
            active: App.consent_prompt_visible
            visible: active
            source: "ConsentPane.qml"
        }
    }
}
