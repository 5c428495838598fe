import QtQuick
import Quintaris

// The certificate trust prompt bound to the certificate asked about. The main window loads it by
// its file name when it first shows it, so that a window that never shows it does not load its
// types.
CertificateTrustDialog {
    cert_prompt_host: App.cert_prompt_host
    cert_prompt_fingerprint: App.cert_prompt_fingerprint
    cert_prompt_subject: App.cert_prompt_subject
    cert_prompt_issuer: App.cert_prompt_issuer
    cert_prompt_changed: App.cert_prompt_changed
    cert_prompt_issuer_matches_previous: App.cert_prompt_issuer_matches_previous
    cert_prompt_trust_always: App.cert_prompt_trust_always
    cert_prompt_seconds_left: App.cert_prompt_seconds_left
    onEdited: (name, value) => App[name] = value
    onAnswered: answer => {
        App.cert_prompt_visible = false
        App.cert_prompt_response(answer)
    }
}
