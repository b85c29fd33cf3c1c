import QtQuick
import QtQuick.Window
import Vorla 1.0

// A help tag in a window of its own, below its target. The panel's window is only as large as
// the pill, so an in-window tool tip would land over the pill, and Qt Quick's popup overlay
// would then take the presses that drag or open the panel.
Window {
    id: tag

    required property Item target
    property string text
    property bool shown: false

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowTransparentForInput
           | Qt.WindowDoesNotAcceptFocus
    color: Style.tagFill
    width: Math.ceil(label.implicitWidth) + 12
    height: Math.ceil(label.implicitHeight) + 8
    visible: shown && text.length > 0 && target.visible

    onVisibleChanged: if (visible) place()
    onWidthChanged: if (visible) place()

    // Below the target, kept on the target's screen.
    function place() {
        const below = tag.target.mapToGlobal(tag.target.width / 2, tag.target.height + 4)
        const screen = tag.target.Screen
        const area = Qt.rect(screen.virtualX, screen.virtualY, screen.width, screen.height)
        tag.x = Math.max(area.x, Math.min(below.x - tag.width / 2, area.x + area.width - tag.width))
        tag.y = Math.max(area.y, Math.min(below.y, area.y + area.height - tag.height))
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: tag.text
        textFormat: Text.PlainText
        font.family: "Instrument Sans"
        font.pixelSize: 12
        color: Style.bandInk
    }
}
