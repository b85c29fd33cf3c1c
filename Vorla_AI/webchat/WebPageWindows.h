#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

class QQmlEngine;
class QWebEngineDownloadRequest;

namespace VorlaShell {

struct WebChatLoad;

// The windows the chat page opens: popups of the service's own pages, the file panels of its
// file inputs and the save panels of its downloads. While one is open the page has a modal,
// which the panel respects.
//
// A file panel runs its own event loop inside the page's signal handler, and the page's code
// on the stack below it runs again when it returns. So while one is open no page goes: closed
// popups wait for the last panel to close, and so do the pages of an unloaded chat
// (`panelsClosed`).
class WebPageWindows final : public QObject {
    Q_OBJECT
public:
    static inline const QString openPanelPrompt = QStringLiteral("Add files");
    static constexpr int popupWidth = 720;
    static constexpr int popupHeight = 760;

    // `engine` makes the popups and `hooks` hears their pages; both must outlive this object.
    WebPageWindows(QQmlEngine& engine, QObject& hooks, QObject* parent = nullptr);

    // The load whose profile the popups share and which keeps the popups and downloads in
    // use, the chat page the save panels stand over, and the service origin that alone may
    // open popups and file panels. `load` must outlive the attachment.
    void attach(WebChatLoad& load, QQuickItem* chatPage, const QUrl& origin);
    // Closes every popup and lets the load go, which deletes the popups with its other pages;
    // downloads run on.
    void detach();

    bool hasModal() const { return m_filePanels > 0 || !m_popups.isEmpty(); }
    const QList<QPointer<QQuickWindow>>& popups() const { return m_popups; }
    int filePanels() const { return m_filePanels; }
    const QList<QPointer<QWebEngineDownloadRequest>>& downloads() const { return m_downloads; }

    // The page's requests, from its hooks.
    void openPopup(QQuickItem* view, QObject* request);
    // The page in `view` asked to close its window.
    void closePopupOf(QQuickItem* view);
    void chooseFiles(QQuickItem* view, QObject* request);
    void saveDownload(QWebEngineDownloadRequest* download);

signals:
    // With whether a popup or panel is open, whenever one opens or closes.
    void modalChanged(bool open);
    // A download stopped short, and not by the member.
    void downloadFailed();
    // The last open file panel closed: pages held for it may go now.
    void panelsClosed();

private:
    void popupClosed(QQuickWindow* popup);
    void downloadFinished(QWebEngineDownloadRequest* download);
    void panelClosed();
    // Deletes a page's window now, or once no file panel is open.
    void dispose(QQuickWindow* popup);

    QQmlEngine& m_engine;
    QObject& m_hooks;
    WebChatLoad* m_load = nullptr;
    QPointer<QQuickItem> m_chatPage;
    QUrl m_origin;
    QList<QPointer<QQuickWindow>> m_popups;
    int m_filePanels = 0;
    QList<QPointer<QQuickWindow>> m_disposals;
    QList<QPointer<QWebEngineDownloadRequest>> m_downloads;
};

} // namespace VorlaShell
