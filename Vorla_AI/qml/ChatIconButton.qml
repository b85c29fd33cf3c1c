import QtQuick
import QtQuick.Controls
import Vorla 1.0

// An icon button of the chat actions: a 13-point symbol in a 28 x 28 frame that is all hit
// area, with the same text as accessibility label and hover help. Return, Enter and a screen
// reader's press click it as Space does.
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
    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: Style.accent
    }

    // Qt 6.4's buttons click only on Space, and its Press action does not click them.
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Accessible.onPressAction: if (button.enabled) button.clicked()

    Accessible.role: Accessible.Button
    Accessible.name: button.label
    Accessible.description: button.value
    ToolTip.text: button.label
    ToolTip.visible: button.hovered && button.label.length > 0
    ToolTip.delay: 600
}
