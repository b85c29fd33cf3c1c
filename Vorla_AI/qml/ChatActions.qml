import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vorla 1.0

// The chat's icon buttons: search, browser, size switch, appearance, About and close, each
// shown and enabled as ChatViewState decides. A row, not a row layout: the buttons are made
// again whenever the controls change, and a layout keeps a removed button in its list until its
// next polish, so the panel's opening animation could size it after it was deleted (a crash
// while a chat opened during start-up, as the session came in).
Row {
    id: actions

    property QtObject model
    property QtObject webChat
    property QtObject settings
    property bool inWindow: false
    // The appearance control's popover is shown.
    property bool showingAppearance: false

    spacing: 8
    Layout.preferredHeight: 28

    ChatViewState {
        id: chatState
        model: actions.model
        webChat: actions.webChat
        settings: actions.settings
        inWindow: actions.inWindow
    }

    Repeater {
        model: chatState.controls

        ChatIconButton {
            required property var modelData

            objectName: "chatAction" + modelData.control
            symbol: modelData.symbol
            label: modelData.label
            value: modelData.value
            enabled: modelData.enabled
            color: Style.secondaryInk
            y: Math.round((actions.height - height) / 2)
            onClicked: {
                if (modelData.control === ChatViewRules.Appearance) {
                    appearancePopover.parent = this;
                    actions.showingAppearance = !actions.showingAppearance;
                } else {
                    chatState.trigger(modelData.control);
                }
            }
        }
    }

    // The appearance control's popover, hanging below the button; closing it (Escape, a
    // click outside) clears showingAppearance.
    Popup {
        id: appearancePopover
        objectName: "appearancePopover"

        visible: actions.showingAppearance && chatState.appearance !== null
        y: parent ? parent.height + 6 : 0
        x: parent ? Math.round((parent.width - width) / 2) : 0
        padding: 0
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: actions.showingAppearance = false

        background: Rectangle {
            radius: 16
            color: Style.surface
            border.color: Style.popoverEdge
        }

        contentItem: Loader {
            active: chatState.appearance !== null
            sourceComponent: AppearancePicker {
                objectName: "appearancePicker"
                appearance: chatState.appearance
            }
        }
    }
}
