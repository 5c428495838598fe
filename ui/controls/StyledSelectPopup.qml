import QtQuick
import QtQuick.Controls
import Quintaris

// The option list of a StyledSelect: a modal panel that closes on a press outside, on a click
// inside, on Escape and when a row is chosen; it gives the keyboard focus back as it closes.
Popup {
    id: popup
    objectName: "popup"

    property var select: null
    property var focus_before: null

    modal: true
    dim: false
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    height: 34 * select.options.length + 10
    background: Item {}

    // Sizes the list once, as it opens: it does not follow the box afterwards.
    function settle() {
        width = Math.max(select.width, 140, rows.widest + 12)
    }

    onClosed: {
        if (focus_before)
            focus_before.forceActiveFocus()
        destroy()
    }

    // The panel and its rows refer to each other by id, which builds the content with the popup.
    contentItem: Item { // qmllint disable deferred-property-id
        SoftShadow {
            anchors.fill: panel
            source: panel
            radius: 24
            samples: 49
            verticalOffset: 8
            color: Theme.is_dark ? "#55000000" : "#28000000"
        }

        Rectangle {
            id: panel
            objectName: "panel"
            anchors.fill: parent
            radius: 10
            border.width: 1
            color: Theme.is_dark ? "#2a2a2e" : "#ffffff"
            border.color: Theme.is_dark ? "#2bffffff" : "#24000000"
        }

        // A click on the padding or a gap between rows chooses nothing and closes the list.
        MouseArea {
            objectName: "gap_ta"
            anchors.fill: parent
            onClicked: popup.close()
        }

        Column {
            id: rows
            x: 6
            y: 6
            spacing: 2
            property real widest: 0

            Repeater {
                model: popup.select.options
                delegate: StyledSelectOption {
                    required property var modelData
                    required property int index
                    objectName: "option_" + index
                    width: popup.width - 12 // qmllint disable unqualified
                    option: modelData
                    current: modelData === popup.select.value // qmllint disable unqualified
                    onChosen: text => {
                        popup.select.changed(text)
                        popup.select.close_chosen()
                    }
                    Component.onCompleted: rows.widest = Math.max(rows.widest, need) // qmllint disable unqualified
                    onNeedChanged: rows.widest = Math.max(rows.widest, need) // qmllint disable unqualified
                }
            }
        }
    }
}
