import QtQuick
import QtQuick.Layouts
import Quintaris

// What the program says over a save dialog's choice before anything is written: "replace" asks
// before an existing file is replaced; "missing_folder" tells that the folder typed does not
// exist, so nothing was saved. Escape cancels; Return does nothing here, so a Return that saved
// in the file dialog cannot also confirm. It answers once: true for its action.
Item {
    id: root

    property string kind: "replace"
    property string file_name: ""
    property string folder_path: ""

    signal answered(bool action)

    property bool has_answered: false
    readonly property bool replacing: kind === "replace"

    function answer(action) {
        if (has_answered)
            return
        has_answered = true
        answered(action)
    }

    anchors.fill: parent

    readonly property string message: replacing ? "A file named \"" + file_name
                                                  + "\" already exists. Replacing it overwrites what it holds."
                                                : "There is no folder at the path below, so nothing was saved. "
                                                  + "Choose a folder that exists."
    // Everything of the card but the message; the card grows with a long name.
    readonly property real chrome_height: 28 + 34 + 16 + 18 + 16 + 16 + 32 + 28

    ModalFrame {
        card_width: 420
        card_height: Math.max(190, Math.min(root.chrome_height + message.implicitHeight, root.height - 48))
        backdrop.objectName: "save-question-backdrop-ta"

        FocusScope {
            objectName: "save-question-fs"
            anchors.fill: parent
            focus: true

            Keys.onPressed: event => {
                if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    root.answer(false)
                } else {
                    event.accepted = false
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 28
                spacing: 16

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 34
                    spacing: 12

                    DialogBadge {}

                    DialogText {
                        objectName: "save_question_title"
                        Layout.alignment: Qt.AlignVCenter
                        text: root.replacing ? "Replace file" : "Folder not found"
                        font.pixelSize: 17
                        font.weight: 620
                        color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                    }
                }

                DialogText {
                    id: message
                    objectName: "save_question_message"
                    Layout.fillHeight: true
                    wraps: true
                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    verticalAlignment: Text.AlignTop
                    text: root.message
                    color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                }

                DialogText {
                    objectName: "save_question_folder"
                    Layout.preferredHeight: 18
                    elide: Text.ElideMiddle
                    text: root.folder_path
                    font.pixelSize: 12
                    color: Theme.is_dark ? "#84848b" : "#707077"
                }

                DialogButtonRow {
                    cancel_shown: root.replacing
                    action_text: root.replacing ? "Replace" : "OK"
                    action_danger: root.replacing
                    onCancel_clicked: root.answer(false)
                    onAction_clicked: root.answer(true)
                }
            }
        }
    }
}
