import QtQuick
import QtQuick.Layouts
import Quintaris

// Asks whether to trust a new or changed server certificate; covers the window. It answers once:
// 0 cancel, 1 connect and trust always, 2 connect this time. A changed certificate is accepted only
// by a click on "Connect", never by Return. The prompt can open while the user is typing in a
// session, and the key meant for that session must not answer it: Return and Escape answer only
// when pressed once the question has been on screen for a second, and only a press that begins a
// keystroke (a key held since before answers nothing until it is let go, and no repeat ever
// answers). Clicks answer at once.
Item {
    id: root

    property string cert_prompt_host: ""
    property string cert_prompt_fingerprint: ""
    property string cert_prompt_subject: ""
    property string cert_prompt_issuer: ""
    property bool cert_prompt_changed: false
    property bool cert_prompt_issuer_matches_previous: false

    // Edited two-way: the owner binds each down and stores what `edited` reports.
    property bool cert_prompt_trust_always: false
    property int cert_prompt_seconds_left: 120

    signal edited(string name, var value)
    signal answered(int answer)

    readonly property bool renewed: cert_prompt_changed && cert_prompt_issuer_matches_previous
    readonly property bool urgent: cert_prompt_seconds_left < 60
    readonly property color red: Theme.is_dark ? "#ff453a" : "#ff3b30"
    readonly property color body_ink: Theme.is_dark ? "#9d9da3" : "#5f5f66"
    readonly property color detail_ink: Theme.is_dark ? "#84848b" : "#707077"
    readonly property color field_fill: Theme.is_dark ? "#161618" : "#ffffff"
    readonly property color field_border: Theme.is_dark ? "#21ffffff" : "#21000000"

    // The dialog goes away with its first answer; a second click before that changes nothing.
    property bool has_answered: false
    // Whether a key press may answer: false during the first second of each question.
    property bool keys_armed: false

    KeyStrokes {
        id: strokes
        item: root
    }

    function ask_again() {
        keys_armed = false
        key_delay.restart()
    }

    // A new question shown in place restarts the delay.
    onCert_prompt_hostChanged: ask_again()
    onCert_prompt_fingerprintChanged: ask_again()

    function answer(code) {
        if (has_answered)
            return
        has_answered = true
        answered(code)
    }

    function cancel() {
        answer(0)
    }

    function connect() {
        answer(cert_prompt_trust_always ? 1 : 2)
    }

    function title_text() {
        if (!cert_prompt_changed)
            return "Verify certificate"
        return cert_prompt_issuer_matches_previous ? "Certificate renewed" : "Certificate has changed"
    }

    function message_text() {
        const quoted = "\"" + cert_prompt_host + "\""
        if (!cert_prompt_changed)
            return "The identity of " + quoted
                   + " can't be verified \u2014 its certificate is not from a trusted authority. Connect anyway?"
        if (!cert_prompt_issuer_matches_previous)
            return "The certificate for " + quoted
                   + " has changed since you last connected. This can be a routine server update, but it can also indicate interception. Connect anyway?"
        return quoted + " presented a renewed certificate from the same certificate authority as before \u2014 "
               + "expected for hosts that reissue certificates regularly (e.g. Entra-joined machines). "
               + "Review the details below, then connect."
    }

    Timer {
        id: key_delay
        objectName: "cert_key_delay"
        interval: 1000
        running: true
        onTriggered: root.keys_armed = true
    }

    Timer {
        objectName: "cert_countdown"
        interval: 1000
        repeat: true
        running: true
        onTriggered: {
            if (root.cert_prompt_seconds_left > 0)
                root.edited("cert_prompt_seconds_left", root.cert_prompt_seconds_left - 1)
        }
    }

    ModalFrame {
        card_width: 500
        card_height: 416
        backdrop.objectName: "cert-backdrop-ta"

        FocusScope {
            id: keys
            objectName: "cert-fs"
            anchors.fill: parent
            focus: true

            // By key code; modifiers are not looked at.
            Keys.onPressed: event => {
                const fresh = root.keys_armed && strokes.began(event.key)
                if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    if (fresh)
                        root.cancel()
                } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && !root.cert_prompt_changed) {
                    event.accepted = true
                    if (fresh)
                        root.connect()
                } else {
                    event.accepted = false
                }
            }

            ColumnLayout {
                id: rows
                x: 28
                y: 28
                width: 444
                height: parent.height - 56
                spacing: 14

                // Height left for the details box once every other row has its own.
                readonly property real details_room: height - 6 * spacing - header.implicitHeight
                                                     - message.implicitHeight - trust_row.Layout.preferredHeight
                                                     - countdown.implicitHeight - buttons.Layout.preferredHeight

                RowLayout {
                    id: header
                    Layout.fillWidth: true
                    spacing: 12

                    DialogBadge {}

                    DialogText {
                        objectName: "cert_title"
                        Layout.alignment: Qt.AlignVCenter
                        text: root.title_text()
                        font.pixelSize: 17
                        font.weight: 620
                        elide: Text.ElideRight
                        color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                    }
                }

                DialogText {
                    id: message
                    objectName: "cert_message"
                    wraps: true
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    text: root.message_text()
                    color: root.body_ink
                }

                // Gives way when long peer texts leave too little room.
                Rectangle {
                    objectName: "cert_details"
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(40, Math.min(details.implicitHeight + 24, rows.details_room))
                    clip: true
                    radius: 8
                    border.width: 1
                    border.color: root.field_border
                    color: root.field_fill

                    Column {
                        id: details
                        x: 12
                        y: 12
                        width: 420
                        spacing: 4

                        // The labels keep a column of their own: a value that wraps goes on beside
                        // its label, so no line of a value can pass for another label.
                        readonly property real label_width: Math.ceil(Math.max(
                            label_metrics.advanceWidth("Subject: "), label_metrics.advanceWidth("Issuer: "),
                            label_metrics.advanceWidth("SHA-256: ")))

                        FontMetrics {
                            id: label_metrics
                            font.pixelSize: 11
                        }

                        Repeater {
                            // The fingerprint breaks anywhere and gets a line more, so that it shows whole.
                            model: [
                                { name: "cert_subject", label: "Subject: ", value: root.cert_prompt_subject, lines: 2, anywhere: false },
                                { name: "cert_issuer", label: "Issuer: ", value: root.cert_prompt_issuer, lines: 2, anywhere: false },
                                { name: "cert_fingerprint", label: "SHA-256: ", value: root.cert_prompt_fingerprint, lines: 3, anywhere: true }
                            ]

                            Item {
                                id: detail
                                required property var modelData
                                objectName: modelData.name
                                readonly property string text: modelData.label + modelData.value
                                width: 420
                                height: value.height
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text

                                DialogText {
                                    width: details.label_width // qmllint disable unqualified
                                    text: detail.modelData.label
                                    font.pixelSize: 11
                                    color: root.detail_ink // qmllint disable unqualified
                                    Accessible.ignored: true
                                }

                                DialogText {
                                    id: value
                                    objectName: detail.modelData.name + "_value"
                                    x: details.label_width // qmllint disable unqualified
                                    width: 420 - x
                                    wraps: true
                                    wrapMode: detail.modelData.anywhere ? Text.WrapAnywhere : Text.WrapAtWordBoundaryOrAnywhere
                                    maximumLineCount: detail.modelData.lines
                                    elide: Text.ElideRight
                                    text: detail.modelData.value
                                    font.pixelSize: 11
                                    color: root.detail_ink // qmllint disable unqualified
                                    Accessible.ignored: true
                                }
                            }
                        }
                    }
                }

                Item {
                    id: trust_row
                    objectName: "cert_trust_row"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 22
                    Layout.minimumHeight: 22
                    Layout.maximumHeight: 22

                    Rectangle {
                        objectName: "cert_check_box"
                        y: 2
                        width: 18
                        height: 18
                        radius: 4
                        border.width: 1
                        border.color: root.cert_prompt_trust_always ? "#0a84ff" : root.field_border
                        color: root.cert_prompt_trust_always ? "#0a84ff" : root.field_fill

                        DialogText {
                            objectName: "cert_check_mark"
                            anchors.centerIn: parent
                            visible: root.cert_prompt_trust_always
                            text: "\u2713"
                            font.pixelSize: 13
                            font.weight: 800
                            color: "#ffffff"
                        }
                    }

                    DialogText {
                        x: 26
                        width: parent.width - 26
                        height: 22
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        text: "Always trust this certificate for this computer"
                        font.pixelSize: 12
                        color: root.body_ink
                    }

                    MouseArea {
                        objectName: "cert_trust_ta"
                        anchors.fill: parent
                        onClicked: root.edited("cert_prompt_trust_always", !root.cert_prompt_trust_always)
                    }
                }

                DialogText {
                    id: countdown
                    objectName: "cert_countdown_line"
                    horizontalAlignment: Text.AlignHCenter
                    text: root.cert_prompt_seconds_left > 0
                          ? "This prompt expires in " + root.cert_prompt_seconds_left + "s"
                          : "This prompt has expired."
                    font.pixelSize: 11
                    font.weight: root.urgent ? 700 : 400
                    color: root.urgent ? root.red : root.detail_ink
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }

                RowLayout {
                    id: buttons
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    spacing: 10

                    Item {
                        Layout.fillWidth: true
                    }

                    ModernButton {
                        objectName: "cert_cancel"
                        text: "Cancel"
                        onClicked: root.cancel()
                    }

                    ModernButton {
                        objectName: "cert_connect"
                        text: "Connect"
                        primary: true
                        onClicked: root.connect()
                    }
                }
            }
        }
    }
}
