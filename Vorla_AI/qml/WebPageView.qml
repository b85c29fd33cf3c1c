import QtQuick
import QtWebEngine

// One web view of the chat or the sign-in. It keeps no logic: every report goes to the
// C++ owner through `hooks`, which decides.
WebEngineView {
    id: view

    // A QObject to the view (its class stays out of the module): qmllint cannot see its calls.
    required property QtObject hooks
    property string accessibleName
    // The profile's downloads are reported by one view of it only.
    property bool reportsDownloads: false
    // Set while the view waits out of sight with its page loaded: a screen reader finds
    // nothing of a tucked chat.
    property bool parked: false

    Accessible.name: accessibleName
    Accessible.ignored: parked

    // runJavaScript's result comes back through the hooks with the caller's token.
    function evaluate(code, world, token) {
        runJavaScript(code, world, function (result) {
            view.hooks.forwardResult(token, result);
        });
    }

    backgroundColor: "transparent"

    onNavigationRequested: request => hooks.forwardNavigation(view, request)
    onNewWindowRequested: request => hooks.forwardNewWindow(view, request)
    onFileDialogRequested: request => hooks.forwardFileDialog(view, request)
    onLoadingChanged: info => hooks.forwardLoading(view, info.status, info.errorCode)
    onUrlChanged: hooks.forwardUrl(view) // qmllint disable type
    onRenderProcessTerminated: hooks.forwardRenderProcessTerminated(view) // qmllint disable type
    onWindowCloseRequested: hooks.forwardWindowClose(view) // qmllint disable type

    Connections {
        target: view.reportsDownloads ? view.profile : null
        function onDownloadRequested(download) {
            view.hooks.forwardDownload(download); // qmllint disable type
        }
    }
}
