// The chat page's navigations and load results.

#include "webchat/StagingWebChat.h"

#include "webchat/NavigationPolicy.h"

#include <QDesktopServices>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>

namespace VorlaShell {

namespace {

// Chromium's net::ERR_ABORTED: a load that was stopped or replaced by another.
constexpr int abortedLoad = -3;

} // namespace

void StagingWebChat::navigationRequested(QQuickItem* view, QObject* object)
{
    auto* request = qobject_cast<QWebEngineNavigationRequest*>(object);
    if (!request)
        return;
    const NavigationAction action{
        .url = request->url(),
        .target = request->isMainFrame() ? NavigationAction::Target::MainFrame
                                         : NavigationAction::Target::SubFrame,
        .fromChatView = view && view == m_webView,
        .linkActivated =
            request->navigationType() == QWebEngineNavigationRequest::LinkClickedNavigation,
    };
    const NavigationDecision decision = decideNavigation(action, m_origin);
    if (decision == NavigationDecision::Allow) {
        request->accept();
        return;
    }
    request->reject();
    if (decision == NavigationDecision::OpenExternally)
        QDesktopServices::openUrl(action.url);
    else if (decision == NavigationDecision::EndSession)
        endSession();
}

void StagingWebChat::newWindowRequested(QQuickItem* view, QObject* object)
{
    auto* request = qobject_cast<QWebEngineNewWindowRequest*>(object);
    if (!request)
        return;
    // Qt asks for every new window here, without a navigation request first.
    const NavigationAction action{
        .url = request->requestedUrl(),
        .target = NavigationAction::Target::NewWindow,
        .fromChatView = view && view == m_webView,
        .linkActivated = request->isUserInitiated(),
    };
    switch (decideNavigation(action, m_origin)) {
    case NavigationDecision::Allow:
        m_windows.openPopup(view, object);
        return;
    case NavigationDecision::OpenExternally:
        QDesktopServices::openUrl(action.url);
        return;
    case NavigationDecision::EndSession:
        endSession();
        return;
    case NavigationDecision::Cancel:
        return;
    }
}

void StagingWebChat::loadingChangedIn(QQuickItem* view, int status, int errorCode)
{
    // Popups' pages report to nobody.
    if (!view || view != m_webView)
        return;
    switch (QWebEngineLoadingInfo::LoadStatus(status)) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_loadDeadline.cancel();
        setLoading(false);
        setError(std::nullopt);
        configureCompanion();
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A cancelled load, such as one replaced by the next navigation, is no failure.
        if (errorCode == abortedLoad)
            return;
        m_loadDeadline.cancel();
        setLoading(false);
        setError(loadFailedText);
        return;
    }
}

} // namespace VorlaShell
