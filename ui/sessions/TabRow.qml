import QtQuick
import QtQuick.Layouts
import Quintaris

// One session tab: status mark, name and close button. `kind` is "rdp", "ssh" or "vnc"; the RDP
// tab shows a status dot, the other two their protocol icon coloured by status.
Item {
    id: row

    property string kind: "rdp"
    property int tab_id: 0
    property string tab_name: ""
    property string status: ""
    property int active_tab_id: -1
    // The width of the strips' view, which scrolls to keep the shown tab on the bar.
    property real strip_width: 0

    signal switch_requested(int id)
    signal close_requested(int id)
    // The row became the shown tab or took keyboard focus: it should be scrolled into view.
    signal wants_reveal

    readonly property bool active: active_tab_id === tab_id
    readonly property bool is_rdp: kind === "rdp"
    readonly property string prefix: kind === "ssh" ? "SSH " : kind === "vnc" ? "VNC " : ""
    readonly property color green: "#28c840"
    readonly property color orange: Theme.is_dark ? "#ff9f0a" : "#ff9500"
    readonly property color grey: Theme.is_dark ? "#84848b" : "#707077"
    readonly property color accent_red: Theme.is_dark ? "#ff453a" : "#ff3b30"
    readonly property color status_color: status === "connected" ? green
                                        : (!is_rdp && status === "ended") ? grey : orange
    readonly property real natural_width: is_rdp ? 12 + 7 + 8 + Math.ceil(name_text.implicitWidth) + 8 + 20 + 6
                                                 : 10 + 14 + 7 + Math.ceil(name_text.implicitWidth) + 7 + 20 + 6

    // The shown tab asks to be scrolled into view when it becomes the shown one, and again
    // whenever its place or the strips' width changes, since a new tab gets its place from the
    // bar's layout only after it is shown.
    function reveal_if_active() {
        if (active)
            Qt.callLater(row.wants_reveal) // qmllint disable type
    }
    onActiveChanged: reveal_if_active()
    onXChanged: reveal_if_active()
    onWidthChanged: reveal_if_active()
    onStrip_widthChanged: reveal_if_active()
    Component.onCompleted: reveal_if_active()
    onFocusedChanged: if (focused) row.wants_reveal()
    readonly property bool focused: tab_ta.has_focus || close_ta.has_focus

    implicitWidth: Math.max(90, Math.min(200, natural_width))
    implicitHeight: 48
    Layout.minimumWidth: 90
    Layout.maximumWidth: 200
    Layout.preferredWidth: implicitWidth
    Layout.fillHeight: true

    Rectangle {
        id: tab
        objectName: row.is_rdp ? "conn-tab" : row.kind + "-tab"
        y: 8
        width: row.width
        height: 32
        radius: 8
        color: row.active ? (Theme.is_dark ? "#222224" : "#f3f3f5")
                          : tab_ta.has_hover ? (Theme.is_dark ? "#2a2a2d" : "#eeeef0") : "transparent"
        border.width: row.active || tab_ta.has_focus ? 1 : 0
        border.color: tab_ta.has_focus ? Qt.rgba(10 / 255, 132 / 255, 1, 0.5)
                                       : (Theme.is_dark ? "#18ffffff" : "#16000000")

        Accessible.role: Accessible.PageTab
        Accessible.name: row.prefix + row.tab_name
        Accessible.checkable: true
        Accessible.checked: row.active
        Accessible.onPressAction: row.switch_requested(row.tab_id)

        FocusTouchArea {
            id: tab_ta
            objectName: row.is_rdp ? "tab-ta" : row.kind + "-ta"
            anchors.fill: parent
            onClicked: row.switch_requested(row.tab_id)
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: row.is_rdp ? 12 : 10
            anchors.rightMargin: 6
            spacing: row.is_rdp ? 8 : 7

            Item {
                Layout.fillHeight: true
                Layout.minimumWidth: row.is_rdp ? 7 : 14
                Layout.preferredWidth: row.is_rdp ? 7 : 14
                Layout.maximumWidth: row.is_rdp ? 7 : Infinity
                Layout.fillWidth: !row.is_rdp

                Rectangle {
                    objectName: "status_dot"
                    visible: row.is_rdp
                    anchors.centerIn: parent
                    width: 7
                    height: 7
                    radius: 3.5
                    color: row.status_color
                }

                AppIcon {
                    objectName: "status_icon"
                    visible: !row.is_rdp
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    name: row.kind === "ssh" ? "terminal" : "layers"
                    size: 14
                    color: row.status_color
                }
            }

            Text {
                id: name_text
                objectName: "name"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: DisplayText.name(row.tab_name)
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: 560
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                color: row.active ? (Theme.is_dark ? "#f5f5f7" : "#1d1d1f") : (Theme.is_dark ? "#9d9da3" : "#5f5f66")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                Layout.fillHeight: true
                Layout.preferredWidth: 20
                Layout.minimumWidth: 20
                Layout.maximumWidth: 20

                Rectangle {
                    objectName: "close_button"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    radius: 6
                    color: close_ta.has_hover ? Qt.rgba(row.accent_red.r, row.accent_red.g, row.accent_red.b, 0.16)
                                              : "transparent"
                    border.width: close_ta.has_focus ? 1 : 0
                    border.color: Qt.rgba(row.accent_red.r, row.accent_red.g, row.accent_red.b, 0.5)

                    Accessible.role: Accessible.Button
                    Accessible.name: (row.is_rdp ? "Close " : "Close " + row.prefix) + row.tab_name
                    Accessible.onPressAction: row.close_requested(row.tab_id)

                    FocusTouchArea {
                        id: close_ta
                        objectName: row.is_rdp ? "close-ta" : row.kind + "-close-ta"
                        anchors.fill: parent
                        onClicked: row.close_requested(row.tab_id)
                    }

                    AppIcon {
                        anchors.fill: parent
                        name: "close"
                        size: 12
                        color: close_ta.has_hover || close_ta.has_focus ? row.accent_red
                                                                         : (Theme.is_dark ? "#84848b" : "#707077")
                    }
                }
            }
        }
    }
}
