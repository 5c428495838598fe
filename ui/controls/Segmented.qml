import QtQuick
import QtQuick.Layouts
import Quintaris

// A row of equally weighted segments, one per option; the segment equal to `value` is raised.
// A click reports the segment's string through `changed`; the owner stores it as the new value.
Rectangle {
    id: root

    property var options: []
    property string value: ""

    signal changed(string value)

    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 30
    height: 30
    radius: 8
    color: Theme.is_dark ? "#14ffffff" : "#0d000000"

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2

        Repeater {
            model: root.options

            delegate: Item {
                id: segment
                objectName: "segment_" + index
                required property var modelData
                required property int index
                readonly property bool selected: modelData === root.value // qmllint disable unqualified
                readonly property bool hovered: seg_ta.containsMouse

                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: label.implicitWidth
                Layout.preferredWidth: label.implicitWidth

                SoftShadow {
                    anchors.fill: face
                    source: face
                    shown: segment.selected
                    color: "#1f000000"
                    radius: 2
                    samples: 5
                    verticalOffset: 1
                }

                Rectangle {
                    id: face
                    objectName: "face"
                    anchors.fill: parent
                    radius: 6
                    color: segment.selected ? (Theme.is_dark ? "#1f1f22" : "#ffffff")
                                            : segment.hovered ? (Theme.is_dark ? "#14ffffff" : "#10000000")
                                                              : "transparent"
                }

                MouseArea {
                    id: seg_ta
                    objectName: "seg_ta"
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.changed(segment.modelData) // qmllint disable unqualified
                }

                Text {
                    id: label
                    objectName: "label"
                    anchors.centerIn: parent
                    text: segment.modelData
                    textFormat: Text.PlainText
                    // 12.5 px: pixel sizes are whole numbers, points at 96 dpi are not.
                    font.pointSize: 9.375
                    font.weight: segment.selected ? 560 : 520
                    color: segment.selected ? (Theme.is_dark ? "#f5f5f7" : "#1d1d1f")
                                            : (Theme.is_dark ? "#9d9da3" : "#5f5f66")
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
