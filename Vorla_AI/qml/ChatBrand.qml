import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vorla 1.0

// The brand at the chat header's left: the mark and the wordmark; in the compact panel, while
// the page is away from the chat, a back arrow in the mark's place.
RowLayout {
    id: brand

    property QtObject model
    property QtObject webChat
    property QtObject settings

    spacing: chatState.showsBackArrow ? 8 : 0

    ChatViewState {
        id: chatState
        model: brand.model
        webChat: brand.webChat
        settings: brand.settings
    }

    AbstractButton {
        id: backToChat
        objectName: "backToChat"
        visible: chatState.showsBackArrow
        implicitWidth: 28
        implicitHeight: 28
        Layout.alignment: Qt.AlignVCenter
        contentItem: SymbolImage {
            name: "arrow.left"
            pointSize: 16
            color: Style.ink
        }
        background: Rectangle {
            radius: 8
            color: "transparent"
            border.width: backToChat.visualFocus ? 2 : 0
            border.color: Style.accent
        }
        Accessible.role: Accessible.Button
        Accessible.name: "Back to chat"
        onClicked: chatState.backToChat()
        // Qt 6.4's buttons click only on Space, and its Press action does not click them.
        Keys.onReturnPressed: chatState.backToChat()
        Keys.onEnterPressed: chatState.backToChat()
        Accessible.onPressAction: chatState.backToChat()
    }

    VorlaMark {
        objectName: "brandMark"
        visible: !chatState.showsBackArrow
        size: 20
        color: Style.ink
        Layout.alignment: Qt.AlignVCenter
    }

    VorlaWordmarkItem {
        markWidth: 92
        color: Style.ink
        Layout.alignment: Qt.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: "Vorla AI"
    }
}
