// The chat page's navigations, load results, popup windows, downloads and file panels.

#include "webchat/StagingWebChat.h"

#include "webchat/NavigationPolicy.h"
#include "webchat/WebChatLoad.h"
#include "webchat/WebViewHooks.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>

namespace VorlaShell {

namespace {

// Chromium's net::ERR_ABORTED: a load that was stopped or replaced by another.
constexpr int abortedLoad = -3;

// The file dialog's window sits above `parent` (the panel), which stays on top itself.
void raiseAbove(QFileDialog& dialog, QQuickItem* view)
{
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.winId();
    if (view && view->window() && dialog.windowHandle())
        dialog.windowHandle()->setTransientParent(view->window());
}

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
        openPopupWindow(view, object);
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

void StagingWebChat::openPopupWindow(QQuickItem* view, QObject* request)
{
    // Only the service's own pages open windows.
    if (!m_load || !view || !isTrustedOrigin(view->property("url").toUrl(), m_origin))
        return;
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qml/WebPopupWindow.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("hooks"), QVariant::fromValue<QObject*>(m_hooks)},
         {QStringLiteral("profile"), QVariant::fromValue<QObject*>(m_load->profile)}});
    auto* popup = qobject_cast<QQuickWindow*>(object);
    if (!popup) {
        delete object;
        return;
    }
    QQmlEngine::setObjectOwnership(popup, QQmlEngine::CppOwnership);
    m_load->track(popup);
    if (QQuickWindow* parentWindow = view->window())
        popup->setTransientParent(parentWindow);
    m_popups.append(popup);
    modalChanged(true);
    connect(popup, &QWindow::visibleChanged, this, [this, popup](bool visible) {
        if (!visible)
            popupClosed(popup);
    });

    const QScreen* screen =
        view->window() ? view->window()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        popup->setPosition(area.center() - QPoint(popupWidth / 2, popupHeight / 2));
    }
    popup->show();
    popup->raise();
    popup->requestActivate();
    QMetaObject::invokeMethod(popup, "adopt", Q_ARG(QVariant, QVariant::fromValue(request)));
}

void StagingWebChat::popupClosed(QQuickWindow* popup)
{
    if (m_popups.removeAll(popup) == 0)
        return;
    disconnect(popup, nullptr, this, nullptr);
    popup->deleteLater();
    modalChanged(hasModal());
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

void StagingWebChat::fileDialogRequested(QQuickItem* view, QObject* request)
{
    // Ours to answer, always: Qt's own dialog must not open.
    request->setProperty("accepted", true);
    const QPointer<QObject> pending(request);
    const auto answer = [pending](std::optional<QStringList> files) {
        if (!pending)
            return;
        if (files)
            QMetaObject::invokeMethod(pending, "dialogAccept", Q_ARG(QStringList, *files));
        else
            QMetaObject::invokeMethod(pending, "dialogReject");
    };
    // FileModeOpen 0, FileModeOpenMultiple 1; folders and saving are not offered.
    const int mode = request->property("mode").toInt();
    if (!view || !view->window() || !isTrustedOrigin(view->property("url").toUrl(), m_origin) ||
        (mode != 0 && mode != 1))
        return answer(std::nullopt);

    ++m_filePanels;
    modalChanged(true);
    QFileDialog dialog;
    dialog.setFileMode(mode == 1 ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, openPanelPrompt);
    raiseAbove(dialog, view);
    const QPointer<StagingWebChat> chat(this);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    answer(chosen ? std::optional(dialog.selectedFiles()) : std::nullopt);
    if (!chat)
        return;
    --m_filePanels;
    modalChanged(hasModal());
}

void StagingWebChat::downloadRequested(QWebEngineDownloadRequest* download)
{
    if (!download)
        return;
    // A download counts only when it is accepted inside this handler: the save dialog runs
    // here, and the download is cancelled unless the member chose a file.
    ++m_filePanels;
    modalChanged(true);
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(download->suggestedFileName());
    raiseAbove(dialog, m_webView);
    const QPointer<StagingWebChat> chat(this);
    const QPointer<QWebEngineDownloadRequest> pending(download);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (pending) {
        if (chosen) {
            const QFileInfo target(dialog.selectedFiles().constFirst());
            pending->setDownloadDirectory(target.absolutePath());
            pending->setDownloadFileName(target.fileName());
            pending->accept();
        } else {
            pending->cancel();
        }
    }
    if (!chat)
        return;
    --m_filePanels;
    modalChanged(hasModal());
    if (!chosen || !pending)
        return;
    m_downloads.append(pending);
    if (m_load)
        m_load->track(pending.data());
    connect(pending, &QWebEngineDownloadRequest::isFinishedChanged, this,
            [this, pending] { downloadFinished(pending); });
}

void StagingWebChat::downloadFinished(QWebEngineDownloadRequest* download)
{
    if (!download || !download->isFinished())
        return;
    m_downloads.removeAll(download);
    if (download->state() == QWebEngineDownloadRequest::DownloadInterrupted &&
        download->interruptReason() != QWebEngineDownloadRequest::UserCanceled)
        setError(downloadFailedText);
}

} // namespace VorlaShell
