#include "webchat/WebPageWindows.h"

#include "webchat/NavigationPolicy.h"
#include "webchat/WebChatLoad.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QWebEngineDownloadRequest>

#include <optional>
#include <utility>

namespace VorlaShell {

namespace {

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

WebPageWindows::WebPageWindows(QQmlEngine& engine, QObject& hooks, QObject* parent)
    : QObject(parent), m_engine(engine), m_hooks(hooks)
{
}

void WebPageWindows::attach(WebChatLoad& load, QQuickItem* chatPage, const QUrl& origin)
{
    m_load = &load;
    m_chatPage = chatPage;
    m_origin = origin;
}

void WebPageWindows::detach()
{
    m_load = nullptr;
    m_chatPage = nullptr;
    const QList<QPointer<QQuickWindow>> popups = std::exchange(m_popups, {});
    for (const QPointer<QQuickWindow>& popup : popups) {
        if (!popup)
            continue;
        disconnect(popup, nullptr, this, nullptr);
        popup->close();
    }
    emit modalChanged(hasModal());
}

void WebPageWindows::openPopup(QQuickItem* view, QObject* request)
{
    // Only the service's own pages open windows.
    if (!m_load || !view || !isTrustedOrigin(view->property("url").toUrl(), m_origin))
        return;
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Vorla/WebPopupWindow.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("hooks"), QVariant::fromValue<QObject*>(&m_hooks)},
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
    emit modalChanged(true);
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

void WebPageWindows::closePopupOf(QQuickItem* view)
{
    for (const QPointer<QQuickWindow>& popup : std::as_const(m_popups)) {
        if (popup && popup->property("view").value<QQuickItem*>() == view)
            popup->close();
    }
}

void WebPageWindows::popupClosed(QQuickWindow* popup)
{
    if (m_popups.removeAll(popup) == 0)
        return;
    disconnect(popup, nullptr, this, nullptr);
    dispose(popup);
    emit modalChanged(hasModal());
}

void WebPageWindows::dispose(QQuickWindow* popup)
{
    if (m_filePanels > 0)
        m_disposals.append(popup);
    else
        popup->deleteLater();
}

void WebPageWindows::panelClosed()
{
    if (--m_filePanels == 0) {
        // Later, not now: the handler that ran the panel is still on the stack.
        for (const QPointer<QQuickWindow>& popup : std::exchange(m_disposals, {})) {
            if (popup)
                popup->deleteLater();
        }
        emit panelsClosed();
    }
    emit modalChanged(hasModal());
}

void WebPageWindows::chooseFiles(QQuickItem* view, QObject* request)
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
    emit modalChanged(true);
    QFileDialog dialog;
    dialog.setFileMode(mode == 1 ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, openPanelPrompt);
    raiseAbove(dialog, view);
    const QPointer<WebPageWindows> alive(this);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    answer(chosen ? std::optional(dialog.selectedFiles()) : std::nullopt);
    if (alive)
        panelClosed();
}

void WebPageWindows::saveDownload(QWebEngineDownloadRequest* download)
{
    if (!download)
        return;
    // A download counts only when it is accepted inside this handler: the save dialog runs
    // here, and the download is cancelled unless the member chose a file. The load stays while
    // the dialog is open, even when the chat is unloaded meanwhile (its owner holds unloaded
    // loads until `panelsClosed`).
    WebChatLoad* const load = m_load;
    ++m_filePanels;
    emit modalChanged(true);
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(download->suggestedFileName());
    raiseAbove(dialog, m_chatPage);
    const QPointer<WebPageWindows> alive(this);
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
    if (!alive)
        return;
    if (chosen && pending) {
        m_downloads.append(pending);
        // Its own load keeps the profile for it, not a newer one.
        if (load)
            load->track(pending.data());
        connect(pending, &QWebEngineDownloadRequest::isFinishedChanged, this,
                [this, pending] { downloadFinished(pending); });
    }
    panelClosed();
}

void WebPageWindows::downloadFinished(QWebEngineDownloadRequest* download)
{
    if (!download || !download->isFinished())
        return;
    m_downloads.removeAll(download);
    if (download->state() == QWebEngineDownloadRequest::DownloadInterrupted &&
        download->interruptReason() != QWebEngineDownloadRequest::UserCanceled)
        emit downloadFailed();
}

} // namespace VorlaShell
