import QtQuick
import Quintaris

// The crash-report consent question bound to its answer. The main window loads it by its file name
// when it first shows it, so that a window that never shows it does not load its types.
ConsentDialog {
    onAnswered: allow => {
        App.consent_prompt_visible = false
        App.consent_response(allow)
    }
}
