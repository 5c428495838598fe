import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quintaris

// The frame of the small modal popups: a titled card whose children stack below the title.
// Only the popup's own buttons close it: no Escape, no click outside. While it is open it holds
// the keyboard focus (ModalFocus): opening moves the focus onto the popup (not into a field) and
// closing gives it back.
Popup {
    id: popup

    property string title: ""

    readonly property Item modal_item: contentItem.parent

    function take_focus() {
        forceActiveFocus()
    }

    // On the list before the popup takes the focus, so that the focus it had is known; off it as
    // soon as closing starts, so that nothing hands the focus to a closing popup.
    onVisibleChanged: if (visible) ModalFocus.add(popup, popup.contentItem.Window.window)
    onAboutToHide: ModalFocus.remove(popup)
    Component.onDestruction: ModalFocus.remove(popup)

    width: 360
    padding: 22
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.NoAutoClose

    background: DialogCard {}

    contentItem: ColumnLayout {
        spacing: 16

        Text {
            objectName: "title"
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: popup.title
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: 620
            color: Theme.is_dark ? "#f5f5f7" : "#1d1d1f"
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignTop
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
