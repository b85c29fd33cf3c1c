import QtQuick

// The web sign-in's one view inside a chat surface's sign-in area (a Loader with
// `agentSetup`). The panel and the full-app window take the same view in turn: it moves here
// with its page as it is, never reloaded, and takes the keyboard focus of its window, so the
// member can type as soon as the window is active.
Item {
    id: host
    objectName: "signInHost"

    // What offers signInView(agentSetup): the sign-in page's view, or the agent-setup page's.
    property QtObject views: null
    // The parent is the sign-in area's Loader, an Item to qmllint; views a QObject.
    readonly property bool agentSetup: parent ? parent.agentSetup === true : false // qmllint disable type
    property Item view: null

    function take() {
        const v = views ? views.signInView(agentSetup) : null // qmllint disable type
        if (!v)
            return
        view = v
        v.parent = host
        v.x = 0
        v.y = 0
        v.width = width
        v.height = height
        v.visible = true
        v.forceActiveFocus()
    }
    onWidthChanged: if (view && view.parent === host) view.width = width
    onHeightChanged: if (view && view.parent === host) view.height = height
    onAgentSetupChanged: take()
    Component.onCompleted: take()
}
