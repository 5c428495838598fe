import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Quintaris

// Chooses one local folder. It opens in `folder` with the keyboard in its path field, so a typed
// path works at once: Return goes there, "~" stands for `home_folder`. A click on a listed folder
// goes into it, "Up" goes to the one above. "Choose" answers with the path in the field (shown or
// typed); Cancel, Escape and the close button answer nothing. It answers once.
Item {
    id: root

    property string title: ""
    property url folder
    property url home_folder

    signal accepted(url folder)
    signal rejected

    property string path_text: local_path(folder)
    property bool has_answered: false

    anchors.fill: parent

    Component.onCompleted: {
        path_field.take_focus()
        path_field.select_all()
    }

    function local_path(url) {
        const text = decodeURIComponent(url.toString())
        return text.startsWith("file://") ? text.substring(7) : text
    }

    // The typed text as a folder: "~" is the home folder, a relative path starts at the shown one.
    function resolved(text) {
        const typed = text.trim()
        const home = local_path(home_folder)
        let path = typed === "~" ? home : typed.startsWith("~/") ? home + typed.substring(1) : typed
        if (!path.startsWith("/"))
            path = local_path(folder).replace(/\/$/, "") + "/" + path
        return path.length > 1 ? path.replace(/\/+$/, "") : path
    }

    function url_of(path) {
        return "file://" + path.split("/").map(encodeURIComponent).join("/")
    }

    function go(path) {
        folder = url_of(path)
        path_text = path
    }

    function choose() {
        if (has_answered)
            return
        has_answered = true
        accepted(url_of(resolved(path_text)))
    }

    function cancel() {
        if (has_answered)
            return
        has_answered = true
        rejected()
    }

    FolderListModel {
        id: folders
        folder: root.folder
        showFiles: false
        showDirsFirst: true
        showDotAndDotDot: false
        showHidden: false
        sortCaseSensitive: false
    }

    ModalFrame {
        card_width: 560
        card_height: Math.min(460, root.height - 48)
        backdrop.objectName: "chooser-backdrop-ta"

        FocusScope {
            objectName: "chooser-fs"
            anchors.fill: parent
            focus: true

            Keys.onPressed: event => {
                if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    root.cancel()
                } else {
                    event.accepted = false
                }
            }

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 28
                spacing: 14

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    DialogText {
                        objectName: "chooser_title"
                        Layout.alignment: Qt.AlignVCenter
                        elide: Text.ElideRight
                        text: root.title
                        font.pixelSize: 17
                        font.weight: 620
                        color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                    }

                    CloseButton {
                        objectName: "chooser_close"
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        onClicked: root.cancel()
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    ModernButton {
                        objectName: "chooser_up"
                        Layout.fillWidth: false
                        text: "Up"
                        icon: "chevron-left"
                        onClicked: root.go(root.local_path(folders.parentFolder))
                    }

                    PopupInput {
                        id: path_field
                        objectName: "chooser_path"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 34
                        placeholder: "Folder path"
                        text: root.path_text
                        onEdited: text => root.path_text = text
                        Keys.onReturnPressed: root.go(root.resolved(root.path_text))
                        Keys.onEnterPressed: root.go(root.resolved(root.path_text))
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    radius: 8
                    border.width: 1
                    color: Theme.is_dark ? "#161618" : "#ffffff"
                    border.color: Theme.is_dark ? "#21ffffff" : "#21000000"
                    clip: true

                    ListView {
                        id: list
                        objectName: "chooser_list"
                        anchors.fill: parent
                        anchors.margins: 4
                        model: folders
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {
                            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                            contentItem: Rectangle {
                                implicitWidth: 6
                                radius: 3
                                color: Theme.is_dark ? "#59ffffff" : "#47000000"
                            }
                        }

                        delegate: Rectangle {
                            id: entry

                            required property string fileName
                            required property string filePath

                            objectName: "chooser_row"
                            width: list.width - 10 // qmllint disable unqualified
                            height: 30
                            radius: 6
                            color: row_ta.containsMouse ? (Theme.is_dark ? "#14ffffff" : "#10000000") : "transparent"

                            AppIcon {
                                x: 8
                                width: 16
                                height: 30
                                size: 15
                                name: "folder"
                                color: Theme.is_dark ? "#9d9da3" : "#5f5f66"
                            }

                            DialogText {
                                x: 32
                                width: parent.width - 40
                                height: 30
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                                text: entry.fileName
                                color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
                            }

                            MouseArea {
                                id: row_ta
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: root.go(entry.filePath) // qmllint disable unqualified
                            }
                        }
                    }

                    DialogText {
                        objectName: "chooser_empty"
                        anchors.centerIn: parent
                        visible: folders.status === FolderListModel.Ready && folders.count === 0
                        text: "No folders here"
                        font.pixelSize: 12
                        color: Theme.is_dark ? "#84848b" : "#707077"
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    Item {
                        Layout.fillWidth: true
                    }
                    ModernButton {
                        objectName: "chooser_cancel"
                        text: "Cancel"
                        onClicked: root.cancel()
                    }
                    ModernButton {
                        objectName: "chooser_choose"
                        text: "Choose"
                        primary: true
                        onClicked: root.choose()
                    }
                }
            }
        }
    }
}
