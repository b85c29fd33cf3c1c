import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vorla 1.0

// The chat's icon buttons: search, browser, size switch, appearance, About and close, each
// shown and enabled as ChatViewState decides.
RowLayout {
    id: actions

    property QtObject model
    property QtObject webChat
    property QtObject settings
    property bool inWindow: false
    // The appearance control's popover is shown.
    property bool showingAppearance: false

    spacing: 8
    implicitHeight: 28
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
            color: chatState.secondaryInk
            Layout.alignment: Qt.AlignVCenter
            onClicked: {
                if (modelData.control === ChatViewRules.Appearance)
                    actions.showingAppearance = !actions.showingAppearance;
                else
                    chatState.trigger(modelData.control);
            }
        }
    }
}
