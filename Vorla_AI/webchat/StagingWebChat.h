#pragma once

#include "chatview/ChatViewHost.h"
#include "chatview/WebChatState.h"
#include "model/WebChat.h"
#include "webchat/CompanionChannel.h"
#include "webchat/WebCookieMirror.h"
#include "webchat/WebPageWindows.h"

#include "appearance/GlassAppearance.h"
#include "appearance/NotchBackground.h"

#include "ChatSize.h"
#include "api/Endpoint.h"
#include "time/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickWebEngineProfile;
class QWebEngineDownloadRequest;

namespace VorlaShell {

class WebViewHooks;
struct WebChatLoad;

// Hosts the service's chat page ("/agent") in one long-lived web view: loads it with the
// member's session cookies and answers the page's navigations. The cookie mirror
// (WebCookieMirror), the companion script's channel (CompanionChannel) and the page's
// popups, file panels and downloads (WebPageWindows) are parts of their own.
//
// The view (webView) lives from load() to unload(); the chat surfaces move it between the
// panel's parking place and themselves by re-parenting it, never rebuilding it. One object
// answers both the panel model (WebChat) and the chat views (WebChatState).
class StagingWebChat final : public WebChatState, public WebChat {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel model owns the web chat.")
    Q_PROPERTY(
        QQuickItem* parkingHost READ parkingHost WRITE setParkingHost NOTIFY parkingHostChanged)

public:
    // What the page is told through configure(...).
    struct Settings {
        QString size = QStringLiteral("compact");
        QString theme = QStringLiteral("morning");
        int open = 0;
        bool focus = false;
        bool operator==(const Settings&) const = default;
    };

    static inline const QString loadFailedText =
        QStringLiteral("Chat couldn’t load. Check your connection and try again.");
    static inline const QString controlNotReadyText =
        QStringLiteral("This chat control isn’t ready. Reload the chat and try again.");
    static inline const QString downloadFailedText =
        QStringLiteral("The download didn’t finish. Please try again.");
    static inline const QString popupTitle = QStringLiteral("Vorla · Connect an app");
    static inline const QString openPanelPrompt = WebPageWindows::openPanelPrompt;
    static constexpr VorlaCore::Clock::Duration mirrorDebounce = WebCookieMirror::debounce;
    // A page load that has not finished by then fails, as every request of the service does.
    static constexpr VorlaCore::Clock::Duration loadTimeout = std::chrono::seconds(60);
    static constexpr int popupWidth = WebPageWindows::popupWidth;
    static constexpr int popupHeight = WebPageWindows::popupHeight;

    using SaveCookies = WebCookieMirror::SaveCookies;

    // `engine` creates the views; `saveCookies` keeps the client's session cookies in the
    // keyring (production: SessionVault::save). Both must outlive this object.
    StagingWebChat(QQmlEngine& engine, VorlaCore::Clock& clock, SaveCookies saveCookies,
                   QObject* parent = nullptr);
    ~StagingWebChat() override;

    // -- WebChat --------------------------------------------------------------------
    void load(VorlaCore::APIClient& api, Done done) override;
    void unload() override;
    void open(bool focus) override;
    void dismissOverlay(std::function<void(bool dismissed)> done) override;
    void showLoadFailure(std::function<void()> onRetry) override;

    // -- State ------------------------------------------------------------------------------
    QQuickItem* webView() const override { return m_webView; }
    bool loading() const override { return m_loading; }
    std::optional<QString> error() const override { return m_error; }
    QString path() const override { return m_path; }
    bool browserAvailable() const override { return m_browserAvailable; }
    bool hasModal() const override { return m_windows.hasModal(); }
    bool copyingCookies() const { return m_cookieMirror.copying(); }
    const QList<QPointer<QQuickWindow>>& popups() const { return m_windows.popups(); }
    int filePanels() const { return m_windows.filePanels(); }
    const QList<QPointer<QWebEngineDownloadRequest>>& downloads() const
    {
        return m_windows.downloads();
    }
    const Settings& settings() const { return m_settings; }
    int openRevision() const { return m_openRevision; }
    // The service origin of the last load (the client's endpoint); empty before the first.
    const QUrl& origin() const { return m_origin; }

    WebChatState* viewState() override { return this; }

    QQuickItem* parkingHost() const { return m_host.parkingHost(); }
    void setParkingHost(QQuickItem* host);

    // -- Operations ---------------------------------------------------------------------------
    void reload() override;
    // Puts the view back into the parking host, off its visible area.
    void park() override;
    void openControl(Control control) override;
    void updateAppearance(NotchGeometry::ChatSize size, NotchBackground background,
                          GlassAppearance glass) override;

signals:
    void parkingHostChanged();

private:
    void setLoading(bool loading);
    void loadPage(const QUrl& url);
    void startLoadDeadline();
    void setError(std::optional<QString> error);
    void setPath(const QString& path);
    void setBrowserAvailable(bool available);

    void copiedCookies(const QUuid& generation, Done done);
    QQuickItem* createView(QObject* hooks, QQuickWebEngineProfile* profile,
                           const QString& accessibleName, bool reportsDownloads);
    void configureCompanion();
    void retire(std::unique_ptr<WebChatLoad> load);
    void retired(WebChatLoad* load);
    // The last file panel closed: the unloaded loads' pages go, then their profiles.
    void releaseRetired();

    // Page events, from the hooks.
    void navigationRequested(QQuickItem* view, QObject* request);
    void newWindowRequested(QQuickItem* view, QObject* request);
    void loadingChangedIn(QQuickItem* view, int status, int errorCode);
    void endSession();

    QQmlEngine& m_engine;
    VorlaCore::Clock& m_clock;
    WebViewHooks* m_hooks;

    QPointer<QQuickItem> m_webView;
    bool m_loading = false;
    std::optional<QString> m_error;
    QString m_path = QStringLiteral("/agent");
    bool m_browserAvailable = false;
    QUrl m_origin;
    QUuid m_generation = QUuid::createUuid();
    Settings m_settings;
    int m_openRevision = 0;
    ChatViewHost m_host;

    WebCookieMirror m_cookieMirror;
    CompanionChannel m_companion;
    WebPageWindows m_windows;
    // The profile, cookie map and bridge of the current load, and of earlier loads whose
    // pages or downloads are still finishing (a profile must outlive its pages), or whose
    // pages wait for an open file panel to return.
    std::unique_ptr<WebChatLoad> m_load;
    std::vector<std::unique_ptr<WebChatLoad>> m_retired;
    VorlaCore::TimerHandle m_loadDeadline;
    std::function<void()> m_retry;
};

} // namespace VorlaShell
