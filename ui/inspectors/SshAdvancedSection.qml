import QtQuick
import QtQuick.Layouts
import Quintaris

// The jump host, the keepalive interval and agent forwarding, which the policy can lock off.
Section {
    id: section

    property var inspector: null

    title: "ADVANCED"

    ToggleRow {
        objectName: "jump_host_row"
        Layout.fillWidth: true
        title: "Connect through a jump host"
        description: "Reach this server via a bastion host (ssh -J)."
        checked: section.inspector.ssh_use_jump_host
        onToggled: value => section.inspector.edited("ssh_use_jump_host", value)
    }

    Loader {
        objectName: "jump_host_slot"
        Layout.fillWidth: true
        active: section.inspector.ssh_use_jump_host
        visible: active
        sourceComponent: Field {
            objectName: "jump_host_field"
            label: "Jump host"
            placeholder: "admin@bastion.example.com:22"
            text: section.inspector.ssh_jump_host // qmllint disable unqualified
            onEdited: t => section.inspector.edited("ssh_jump_host", t)
        }
    }

    Field {
        objectName: "keepalive_field"
        Layout.preferredWidth: 220
        Layout.minimumWidth: 220
        Layout.maximumWidth: 220
        label: "Keepalive interval (seconds)"
        placeholder: "30"
        text: section.inspector.ssh_keepalive
        onEdited: t => section.inspector.edited("ssh_keepalive", t)
    }

    Text {
        objectName: "keepalive_hint"
        text: "Prevents idle disconnects. 0 turns it off."
        textFormat: Text.PlainText
        font.pixelSize: 12
        wrapMode: Text.NoWrap
        color: Theme.is_dark ? "#84848b" : "#707077"
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ToggleRow {
        objectName: "agent_row"
        Layout.fillWidth: true
        title: "Forward ssh-agent"
        description: section.inspector.ssh_agent_forwarding_locked
                     ? "Disabled by your administrator's policy."
                     : "Lets the remote host use your local keys. Only enable for hosts you fully trust."
        locked: section.inspector.ssh_agent_forwarding_locked
        checked: section.inspector.ssh_forward_agent
        onToggled: value => section.inspector.edited("ssh_forward_agent", value)
    }
}
