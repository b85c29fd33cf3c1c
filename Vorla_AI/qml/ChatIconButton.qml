import QtQuick
import QtQuick.Controls
import Vorla 1.0

// An icon button of the chat actions: a 13-point symbol in a 28 x 28 frame that is all hit
// area, with the same text as accessibility label and hover help.
AbstractButton {
    id: button

    property string symbol
    property string label
    property string value
    property color color

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    opacity: enabled ? 1 : 0.35

    contentItem: SymbolImage {
        name: button.symbol
        pointSize: 13
        color: button.color
    }
    background: Item {}

    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.description: button.value
    ToolTip.text: button.label
    ToolTip.visible: button.hovered && button.label.length > 0
    ToolTip.delay: 600
}
