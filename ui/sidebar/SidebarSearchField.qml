import QtQuick
import Quintaris

// The search pill. Every user edit reports the raw text; setting `search_text` from code is no edit.
Item {
    id: field

    property SidebarInterface sidebar: null
    readonly property string text: sidebar ? sidebar.search_text : ""
    readonly property color muted: Theme.is_dark ? "#84848b" : "#707077"

    implicitHeight: 30

    Rectangle {
        id: pill
        objectName: "search-pill"
        x: 12
        width: field.width - 24
        height: 30
        radius: 8
        color: Theme.is_dark ? "#14ffffff" : "#0d000000"
        border.color: Qt.rgba(10 / 255, 132 / 255, 1, 0.5)
        border.width: input.activeFocus ? 1 : 0

        AppIcon {
            x: 9
            y: 7.5
            width: 15
            height: 15
            size: 15
            name: "search"
            color: field.muted
        }

        Text {
            objectName: "search-placeholder"
            x: 32
            width: pill.width - 32
            height: 30
            visible: field.text === ""
            text: "Search name, host, user"
            font.pixelSize: 13
            color: field.muted
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        TextInput {
            id: input
            objectName: "search-input"
            activeFocusOnTab: true
            x: 32
            width: pill.width - 32 - (field.text === "" ? 0 : 25)
            height: 30
            clip: true
            text: field.text
            font.pixelSize: 13
            color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
            verticalAlignment: TextInput.AlignVCenter
            selectByMouse: true
            cursorDelegate: Rectangle {
                width: 1
                color: input.color // qmllint disable unqualified
                visible: input.cursorVisible // qmllint disable unqualified
            }
            onTextEdited: {
                if (!field.sidebar)
                    return
                field.sidebar.search_text = text
                field.sidebar.search_edited(text)
            }
            Accessible.role: Accessible.EditableText
        }

        Loader {
            objectName: "clear_search_slot"
            x: pill.width - 9 - 16
            y: 7
            width: 16
            height: 16
            active: field.text !== ""
            visible: active
            sourceComponent: ClearSearchButton {
                onActivated: {
                    field.sidebar.search_text = "" // qmllint disable unqualified
                    field.sidebar.search_edited("")
                    input.forceActiveFocus(Qt.OtherFocusReason)
                }
            }
        }
    }
}
