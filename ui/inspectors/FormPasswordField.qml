import QtQuick
import Quintaris

// The password field of the RDP and VNC forms. The keyring may answer slowly: until it has, the
// field says the password is being read, and a password the user types meanwhile is the form's
// own, which a save stores and the keyring's late answer does not replace.
Field {
    id: field

    property var inspector: null

    placeholder: inspector.loading ? "••••••••"
                 : inspector.password_state === "reading" ? "Reading\u2026"
                 : inspector.password_state === "locked" ? "Locked in the keyring" : "••••••••"
    password: true
    text: inspector.server_password
    onEdited: t => {
        field.inspector.edited("server_password", t)
        if (field.inspector.password_state !== "")
            field.inspector.edited("server_password_state", "")
    }
}
