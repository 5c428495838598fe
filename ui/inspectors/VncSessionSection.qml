import QtQuick
import QtQuick.Layouts
import Quintaris

// View-only, shared session, colour depth and clipboard. A policy lock holds its switch where the
// policy puts it (view-only on, clipboard off) and leaves the stored choice as it is.
Section {
    id: section

    property var inspector: null

    title: "SESSION & DISPLAY"

    ToggleRow {
        objectName: "view_only_row"
        Layout.fillWidth: true
        title: "View-only mode"
        description: section.inspector.vnc_view_only_locked ? "Forced on by your administrator's policy."
                     : "Observe the remote desktop without sending keyboard or mouse input."
        wraps: true
        checked: section.inspector.effective_view_only
        locked: section.inspector.vnc_view_only_locked
        locked_opacity: 0.45
        onToggled: {
            if (!locked)
                section.inspector.edited("vnc_view_only", !section.inspector.vnc_view_only)
        }
    }
    ToggleRow {
        objectName: "shared_row"
        Layout.fillWidth: true
        title: "Shared session"
        description: "Keep other connected VNC viewers attached instead of disconnecting them."
        wraps: true
        checked: section.inspector.vnc_shared_session
        onToggled: v => section.inspector.edited("vnc_shared_session", v)
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        SelectCaption { text: "Color Depth"; font.weight: 500 }
        Segmented {
            objectName: "color_depth"
            Layout.fillWidth: true
            options: ["TrueColor", "HighColor", "LowColor"]
            value: section.inspector.vnc_color_depth
            onChanged: v => section.inspector.edited("vnc_color_depth", v)
        }
    }
    ToggleRow {
        objectName: "clipboard_row"
        Layout.fillWidth: true
        title: "Clipboard synchronization"
        description: section.inspector.vnc_clipboard_locked ? "Disabled by your administrator's policy."
                     : "Share copied text between your local machine and the VNC server."
        wraps: true
        checked: section.inspector.effective_clipboard
        locked: section.inspector.vnc_clipboard_locked
        locked_opacity: 0.45
        onToggled: {
            if (!locked)
                section.inspector.edited("vnc_enable_clipboard", !section.inspector.vnc_enable_clipboard)
        }
    }
}
