import Vorla 1.0

// The web sign-in's one view inside a chat surface's sign-in area (a Loader with
// `agentSetup`); the panel and the full-app window take the same view in turn.
SignInViewHost {
    objectName: "signInHost"

    // The parent is the sign-in area's Loader, an Item to qmllint.
    agentSetup: parent ? parent.agentSetup === true : false // qmllint disable type
}
