import QtQuick
import QtQuick.Window
import QtWebEngine

// A window the chat page opened (an app's connect flow). Its web view reports to the same
// hooks as the chat's; `adopt` lets the page's request load into it.
Window {
    id: popup

    required property QtObject hooks
    required property WebEngineProfile profile
    readonly property alias view: page

    function adopt(request) {
        request.openIn(page);
    }

    width: 720
    height: 760
    title: "Vorla · Connect an app"
    flags: Qt.Window | Qt.WindowTitleHint | Qt.WindowSystemMenuHint | Qt.WindowCloseButtonHint
           | Qt.WindowMaximizeButtonHint | Qt.WindowStaysOnTopHint

    WebPageView {
        id: page
        anchors.fill: parent
        hooks: popup.hooks
        profile: popup.profile
    }
}
