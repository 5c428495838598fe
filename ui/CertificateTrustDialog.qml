import QtQuick

// Asks whether to trust a new or changed server certificate; covers the window.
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
}
