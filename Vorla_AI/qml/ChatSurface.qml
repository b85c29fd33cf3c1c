import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vorla 1.0

// The chat: a header (panel only), the error row, the update banner while an update is staged,
// and the main area: the shared web chat while the session has a conversation, otherwise the
// view its state asks for. It also keeps the page's size and theme in step with the chat size
// and the appearance settings.
Item {
    id: surface

    property QtObject model
    // What the header's drag handle docks; none where the surface is not in the panel.
    property DockDragTarget docking
    property QtObject webChat
    property QtObject settings
    property bool inWindow: false
    // The web sign-in view shown for sign-in and agent setup; it reads `agentSetup`.
    property Component webSignInView
    // Room the update banner leaves at its right for controls floating over the surface.
    property real bannerTrailingInset: 0

    ChatViewState {
        id: chatState
        model: surface.model
        webChat: surface.webChat
        settings: surface.settings
        inWindow: surface.inWindow
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        RowLayout {
            objectName: "chatHeader"
            visible: chatState.showsHeader
            spacing: 8
            Layout.fillWidth: true
            Layout.preferredHeight: 28

            Item {
                objectName: "chatBrand"
                visible: chatState.showsBrand
                implicitWidth: brandView.implicitWidth
                implicitHeight: brandView.implicitHeight
                Layout.alignment: Qt.AlignVCenter

                ChatBrand {
                    id: brandView
                    anchors.fill: parent
                    model: surface.model
                    webChat: surface.webChat
                    settings: surface.settings
                }
                // A click on the brand takes the page back to the chat; a drag docks the panel.
                PanelDragHandle {
                    objectName: "headerDragHandle"
                    anchors.fill: parent
                    docking: surface.docking
                    label: "Drag Vorla to dock"
                    onActivated: chatState.clickBrand()
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 4
            }
            ChatActions {
                objectName: "chatActions"
                model: surface.model
                webChat: surface.webChat
                settings: surface.settings
                inWindow: false
                Layout.alignment: Qt.AlignVCenter
            }
        }

        RowLayout {
            objectName: "errorRow"
            visible: chatState.hasError
            spacing: 8
            Layout.fillWidth: true
            Layout.margins: 8

            AccessibleText {
                objectName: "errorMessage"
                announced: true
                text: chatState.errorMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: "Instrument Sans"
                font.pixelSize: 11
                color: Style.tint
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
            }
            Button {
                id: errorRetry
                objectName: "errorRetry"
                visible: chatState.errorRetry
                text: "Retry"
                Accessible.name: text
                flat: true
                background: Item {}
                Layout.alignment: Qt.AlignTop
                onClicked: chatState.retry()
                // Qt 6.4's buttons click only on Space, and its Press action does not click them.
                Keys.onReturnPressed: errorRetry.clicked()
                Keys.onEnterPressed: errorRetry.clicked()
                Accessible.onPressAction: if (errorRetry.enabled && errorRetry.visible) errorRetry.clicked()
            }
            AbstractButton {
                id: errorClose
                objectName: "errorClose"
                visible: !chatState.errorRetry
                implicitWidth: 16
                implicitHeight: 16
                contentItem: SymbolImage {
                    name: "xmark"
                    pointSize: 11
                    color: Style.tint
                }
                background: Item {}
                Accessible.role: Accessible.Button
                Accessible.name: "Close"
                Layout.alignment: Qt.AlignTop
                onClicked: chatState.closeError()
                // Qt 6.4's buttons click only on Space, and its Press action does not click them.
                Keys.onReturnPressed: errorClose.clicked()
                Keys.onEnterPressed: errorClose.clicked()
                Accessible.onPressAction: if (errorClose.enabled && errorClose.visible) errorClose.clicked()
            }
        }

        // A downloaded update waiting for a restart; made only while one is staged.
        Loader {
            objectName: "updateBannerHost"
            active: chatState.showsUpdateBanner
            visible: active
            Layout.fillWidth: true
            Layout.rightMargin: surface.bannerTrailingInset
            sourceComponent: UpdateBanner {
                objectName: "updateBanner"
                notchModel: surface.model
                version: chatState.pendingUpdate
            }
        }

        Loader {
            objectName: "mainArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (chatState.mainArea) {
                case ChatViewRules.WebChat:
                    return webChatArea;
                case ChatViewRules.Opening:
                    return openingView;
                case ChatViewRules.AgentSetup:
                case ChatViewRules.SignIn:
                    return signInArea;
                default:
                    return recoveryView;
                }
            }
        }

        // Below the web chat: a recorded voice message that has not gone out yet. Without a
        // conversation no clip waits, so it shows only under the chat.
        UnsentVoiceView {
            objectName: "unsentVoice"
            model: surface.model
            color: Style.surface
            tint: Style.tint
            secondaryInk: Style.secondaryInk
            Layout.fillWidth: true
        }
    }

    Component {
        id: webChatArea

        Item {
            objectName: "webChatArea"

            Loader {
                anchors.fill: parent
                active: chatState.webView !== null
                sourceComponent: SharedChatView {
                    objectName: "sharedChatView"
                    webView: chatState.webView
                    active: chatState.webViewActive
                    webChat: surface.webChat
                    onAttached: chatState.viewAttached()
                }
            }

            Column {
                objectName: "openingChat"
                visible: chatState.showsLoadingIndicator
                anchors.centerIn: parent
                spacing: 8

                BusyIndicator {
                    running: parent.visible
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                AccessibleText {
                    text: "Opening chat…"
                    announced: true
                    font.family: "Instrument Sans"
                    font.pixelSize: 12
                    color: Style.ink
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }
    }

    Component {
        id: openingView

        Item {
            objectName: "openingView"

            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12

                VorlaMark {
                    size: 32
                    color: Style.ink
                    Layout.alignment: Qt.AlignHCenter
                }
                RowLayout {
                    spacing: 8
                    Layout.alignment: Qt.AlignHCenter

                    BusyIndicator {
                        running: true
                        implicitWidth: 16
                        implicitHeight: 16
                        Layout.alignment: Qt.AlignVCenter
                    }
                    AccessibleText {
                        text: "Opening your assistant…"
                        announced: true
                        font.family: "Instrument Sans"
                        font.pixelSize: 14
                        color: Style.secondaryInk
                        Layout.alignment: Qt.AlignVCenter
                    }
                }
            }
        }
    }

    Component {
        id: signInArea

        Loader {
            objectName: chatState.mainArea === ChatViewRules.AgentSetup ? "agentSetupView"
                                                                         : "signInView"
            // Sign-in mode without cookies; agent setup with the model's session cookies.
            property bool agentSetup: chatState.mainArea === ChatViewRules.AgentSetup
            sourceComponent: surface.webSignInView
        }
    }

    Component {
        id: recoveryView

        Item {
            objectName: "recoveryView"

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(parent.width, 320)
                spacing: 16

                VorlaMark {
                    size: 32
                    color: Style.ink
                    Layout.alignment: Qt.AlignHCenter
                }
                AccessibleText {
                    text: "Couldn’t open your assistant"
                    announced: true
                    font.family: "Figtree"
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Style.ink
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                ColumnLayout {
                    spacing: 8
                    Layout.fillWidth: true

                    AbstractButton {
                        id: tryAgain
                        objectName: "tryAgain"
                        Layout.fillWidth: true
                        Layout.minimumHeight: 48
                        contentItem: Text {
                            text: "Try again"
                            font.family: "Instrument Sans"
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: Style.buttonLabel
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: Style.buttonFill
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "Try again"
                        onClicked: chatState.tryAgain()
                        // Qt 6.4's buttons click only on Space, and its Press action does not click them.
                        Keys.onReturnPressed: tryAgain.clicked()
                        Keys.onEnterPressed: tryAgain.clicked()
                        Accessible.onPressAction: if (tryAgain.enabled && tryAgain.visible) tryAgain.clicked()
                    }
                    AbstractButton {
                        id: useDifferentAccount
                        objectName: "useDifferentAccount"
                        topPadding: 4
                        Layout.alignment: Qt.AlignHCenter
                        contentItem: Text {
                            text: "Use a different account"
                            font.family: "Instrument Sans"
                            font.pixelSize: 14
                            color: Style.secondaryInk
                        }
                        background: Item {}
                        Accessible.role: Accessible.Button
                        Accessible.name: "Use a different account"
                        onClicked: chatState.useDifferentAccount()
                        // Qt 6.4's buttons click only on Space, and its Press action does not click them.
                        Keys.onReturnPressed: useDifferentAccount.clicked()
                        Keys.onEnterPressed: useDifferentAccount.clicked()
                        Accessible.onPressAction: if (useDifferentAccount.enabled && useDifferentAccount.visible) useDifferentAccount.clicked()
                    }
                }
            }
        }
    }
}
