#pragma once

#include "chatview/ChatViewHost.h"
#include "chatview/WebChatState.h"
#include "model/AbstractWebChat.h"

#include "appearance/GlassAppearance.h"
#include "appearance/NotchBackground.h"

#include "ChatSize.h"
#include "api/Endpoint.h"
#include "time/Clock.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQmlWebChannel;
class QQuickWebEngineProfile;
class QWebEngineDownloadRequest;

namespace VorlaCore {
class CookieStorage;
}

namespace VorlaShell {

class CompanionBridge;
class WebCookieMap;
class WebViewHooks;

// Hosts the service's chat page ("/agent") in one long-lived web view: loads it with the
// member's session cookies, mirrors the page's cookie changes back to the client and the
// keyring, talks to the page through the companion script, and answers the page's
// navigations, popups, downloads and file inputs.
//
// The view (webView) lives from load() to unload(); the chat surfaces move it between the
// panel's parking place and themselves by re-parenting it, never rebuilding it. One object
// answers both the panel model (AbstractWebChat) and the chat views (WebChatState).
class StagingWebChat final : public WebChatState, public AbstractWebChat {
    Q_OBJECT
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
    static inline const QString openPanelPrompt = QStringLiteral("Add files");
    // Cookie changes arrive in bursts (an overwrite is a removal and an addition): the mirror
    // decides once they have been quiet this long.
    static constexpr VorlaCore::Clock::Duration mirrorDebounce = std::chrono::milliseconds(300);
    // A page load that has not finished by then fails, as every request of the service does.
    static constexpr VorlaCore::Clock::Duration loadTimeout = std::chrono::seconds(60);
    static constexpr int popupWidth = 720;
    static constexpr int popupHeight = 760;

    using SaveCookies = std::function<void(const VorlaCore::CookieStorage* storage)>;

    // `engine` creates the views; `saveCookies` keeps the client's session cookies in the
    // keyring (production: SessionVault::save). Both must outlive this object.
    StagingWebChat(QQmlEngine& engine, VorlaCore::Clock& clock, SaveCookies saveCookies,
                   QObject* parent = nullptr);
    ~StagingWebChat() override;

    // -- AbstractWebChat --------------------------------------------------------------------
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
    bool hasModal() const override { return m_filePanels > 0 || !m_popups.isEmpty(); }
    bool copyingCookies() const { return m_copyingCookies; }
    const QList<QPointer<QQuickWindow>>& popups() const { return m_popups; }
    int filePanels() const { return m_filePanels; }
    const QList<QPointer<QWebEngineDownloadRequest>>& downloads() const { return m_downloads; }
    const Settings& settings() const { return m_settings; }
    int openRevision() const { return m_openRevision; }
    // The service origin of the current load (the client's endpoint); empty when unloaded.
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
    struct Load;

    void setLoading(bool loading);
    void loadPage(const QUrl& url);
    void startLoadDeadline();
    void setError(std::optional<QString> error);
    void setPath(const QString& path);
    void setBrowserAvailable(bool available);
    void modalChanged(bool open);

    void copiedCookies(const QUuid& generation, Done done);
    QQuickItem* createView(QObject* hooks, QQuickWebEngineProfile* profile,
                           const QString& accessibleName, bool reportsDownloads);
    void addScripts(QQuickItem* view);
    void evaluate(QQuickItem* view, const QString& code, std::function<void(const QVariant&)> done);
    void configureCompanion();
    void handleCompanionMessage(QQuickItem* view, const QJsonValue& body);
    void cookiesChanged();
    void mirrorWebCookies();
    void retire(std::unique_ptr<Load> load);
    void retired(Load* load);

    // Page events, from the hooks.
    void navigationRequested(QQuickItem* view, QObject* request);
    void newWindowRequested(QQuickItem* view, QObject* request);
    void openPopupWindow(QQuickItem* view, QObject* request);
    void popupClosed(QQuickWindow* popup);
    void loadingChangedIn(QQuickItem* view, int status, int errorCode);
    void fileDialogRequested(QQuickItem* view, QObject* request);
    void downloadRequested(QWebEngineDownloadRequest* download);
    void downloadFinished(QWebEngineDownloadRequest* download);
    void endSession();

    QQmlEngine& m_engine;
    VorlaCore::Clock& m_clock;
    SaveCookies m_saveCookies;
    WebViewHooks* m_hooks;

    QPointer<QQuickItem> m_webView;
    bool m_loading = false;
    std::optional<QString> m_error;
    QString m_path = QStringLiteral("/agent");
    bool m_browserAvailable = false;
    QPointer<VorlaCore::APIClient> m_api;
    QUrl m_origin;
    QUuid m_generation = QUuid::createUuid();
    bool m_copyingCookies = false;
    QList<QPointer<QQuickWindow>> m_popups;
    int m_filePanels = 0;
    QList<QPointer<QWebEngineDownloadRequest>> m_downloads;
    Settings m_settings;
    int m_openRevision = 0;
    ChatViewHost m_host;

    // The profile, cookie map and bridge of the current load, and of earlier loads whose
    // pages or downloads are still finishing (a profile must outlive its pages).
    std::unique_ptr<Load> m_load;
    std::vector<std::unique_ptr<Load>> m_retired;
    VorlaCore::TimerHandle m_mirror;
    VorlaCore::TimerHandle m_loadDeadline;
    int m_nextToken = 0;
    QHash<int, std::function<void(const QVariant&)>> m_evaluations;
    std::function<void()> m_retry;
};

} // namespace VorlaShell
