import QtQuick
import Vorla 1.0

// The full-app window's content: the panel's backdrop, the whole chat, and while there is a
// conversation the chat actions in a capsule floating at the top right.
Item {
    id: fullApp

    required property var model
    // The model's session, whose conversation decides whether the actions show.
    required property var session
    required property AppearanceSettings appearance
    // The web chat whose one view this window hosts, and the stored settings.
    property QtObject webChat: null
    property QtObject settings: null
    // What offers the web sign-in's view, signInView(agentSetup): without a conversation the
    // chat surface shows the sign-in or agent-setup page here, as it does in the panel.
    property QtObject signIn: null

    readonly property bool hasConversation: session !== null && session.conversation !== null
    // "light" or "dark", for the window that hosts this view.
    readonly property string colorScheme: appearance.colorScheme

    NotchBackdrop {
        anchors.fill: parent
        background: fullApp.appearance.background
        glass: fullApp.appearance.glass
    }

    Loader {
        id: chatSurface
        objectName: "chatSurface"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 24
        anchors.bottomMargin: 8
        Component.onCompleted: setSource("ChatSurface.qml", {
            "model": fullApp.model,
            "webChat": fullApp.webChat,
            "settings": fullApp.settings,
            "inWindow": true,
            "webSignInView": signInHost
        })
    }

    Component {
        id: signInHost

        WebSignInHost {
            // The window's view goes first when the window drops its content.
            views: fullApp ? fullApp.signIn : null
        }
    }

    // The update banner keeps clear of the floating actions, which would cover its buttons.
    Binding {
        target: chatSurface.item
        property: "bannerTrailingInset"
        value: capsule.visible ? chatSurface.x + chatSurface.width - capsule.x + 8 : 0
        when: chatSurface.item !== null
    }

    Rectangle {
        id: capsule
        objectName: "actionsCapsule"
        visible: fullApp.hasConversation
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 42
        anchors.rightMargin: 44
        height: 48
        width: actions.implicitWidth + 16
        radius: height / 2
        color: Style.surface
        border.color: Style.hairline
        border.width: 1

        Loader {
            id: actions
            objectName: "chatActions"
            active: fullApp.hasConversation
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height
            onActiveChanged: load()
            Component.onCompleted: load()

            function load() {
                if (active)
                    setSource("ChatActions.qml", {
                        "model": fullApp.model,
                        "webChat": fullApp.webChat,
                        "settings": fullApp.settings,
                        "inWindow": true
                    });
            }
        }
    }
}
