import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quintaris

// The frame of the small modal popups: a titled card whose children stack below the title.
// Only the popup's own buttons close it: no Escape, no click outside. While it is open it holds
// the keyboard focus (ModalFocus): opening moves the focus onto the popup (not into a field) and
// closing gives it back. The popup keeps inside the window; in a window too small for it, it is
// fitted to the window and its rows scroll (DialogScroll).
Popup {
    id: popup

    property string title: ""
    // The height the rows need; the popup takes it where the window has room for it.
    property real natural_height: 0
    default property alias rows: rows.data

    readonly property Item modal_item: contentItem.parent

    function take_focus() {
        forceActiveFocus()
    }

    // On the list before the popup takes the focus, so that the focus it had is known; off it as
    // soon as closing starts, so that nothing hands the focus to a closing popup.
    onVisibleChanged: if (visible) ModalFocus.add(popup, popup.contentItem.Window.window)
    onAboutToHide: ModalFocus.remove(popup)
    Component.onDestruction: ModalFocus.remove(popup)

    width: scroll.fitted(360, parent ? parent.width : 360)
    height: scroll.fitted(natural_height, parent ? parent.height : natural_height)
    margins: scroll.window_margin
    padding: 0
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.NoAutoClose

    background: DialogCard {}

    contentData: DialogScroll {
        id: scroll
        anchors.fill: parent
        content_width: 360
        content_height: popup.natural_height

        ColumnLayout {
            id: rows
            anchors.fill: parent
            anchors.margins: 22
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
}
