// Loading and unloading the chat web view, what the page is told, and its parking place.
// Navigations and load results are in StagingWebChatNavigation.cpp.

#include "webchat/StagingWebChat.h"

#include "appearance/AppearanceSettings.h"
#include "model/Assign.h"
#include "webchat/WebChatLoad.h"
#include "webchat/WebViewHooks.h"

#include "api/APIClient.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QWebEngineDownloadRequest>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcWebChat, "ai.vorla.desktop.webchat")

QUrl originUrl(const VorlaCore::Endpoint& endpoint)
{
    QUrl url;
    url.setScheme(endpoint.scheme());
    url.setHost(endpoint.host());
    url.setPort(endpoint.port());
    return url;
}

QUrl withPath(QUrl origin, const QString& path)
{
    origin.setPath(path);
    return origin;
}

QString sizeName(NotchGeometry::ChatSize size)
{
    switch (size) {
    case NotchGeometry::ChatSize::Compact:
        return QStringLiteral("compact");
    case NotchGeometry::ChatSize::Large:
        return QStringLiteral("large");
    case NotchGeometry::ChatSize::Full:
        return QStringLiteral("full");
    }
    return QStringLiteral("compact");
}

} // namespace

StagingWebChat::StagingWebChat(QQmlEngine& engine, VorlaCore::Clock& clock, SaveCookies saveCookies,
                               QObject* parent)
    : WebChatState(parent), m_engine(engine), m_clock(clock), m_hooks(new WebViewHooks(this)),
      m_cookieMirror(clock, std::move(saveCookies)), m_windows(engine, *m_hooks)
{
    m_hooks->navigationRequested = [this](QQuickItem* view, QObject* request) {
        navigationRequested(view, request);
    };
    m_hooks->newWindowRequested = [this](QQuickItem* view, QObject* request) {
        newWindowRequested(view, request);
    };
    m_hooks->fileDialogRequested = [this](QQuickItem* view, QObject* request) {
        m_windows.chooseFiles(view, request);
    };
    m_hooks->loadingChanged = [this](QQuickItem* view, int status, int errorCode) {
        loadingChangedIn(view, status, errorCode);
    };
    m_hooks->urlChanged = [this](QQuickItem* view) {
        if (!view || view != m_webView)
            return;
        const QUrl url = view->property("url").toUrl();
        setPath(url.isEmpty() ? QStringLiteral("/agent") : url.path());
    };
    m_hooks->renderProcessTerminated = [this](QQuickItem* view) {
        // A dead renderer leaves a blank page: load it again.
        if (view && view == m_webView)
            reload();
    };
    m_hooks->windowCloseRequested = [this](QQuickItem* view) { m_windows.closePopupOf(view); };
    m_hooks->downloadRequested = [this](QObject* download) {
        m_windows.saveDownload(qobject_cast<QWebEngineDownloadRequest*>(download));
    };
    m_hooks->evaluated = [this](int token, const QVariant& result) {
        m_companion.evaluated(token, result);
    };

    m_cookieMirror.onSessionExpired = [this] {
        if (onSessionExpired)
            onSessionExpired();
    };
    m_companion.onBrowserAvailable = [this](bool available) { setBrowserAvailable(available); };
    m_companion.onTheme = [this](const QString& theme) {
        m_settings.theme = theme;
        if (onThemeChanged)
            onThemeChanged(m_settings.theme);
    };
    connect(&m_windows, &WebPageWindows::modalChanged, this, [this](bool open) {
        if (onModalChanged)
            onModalChanged(open);
    });
    connect(&m_windows, &WebPageWindows::downloadFailed, this,
            [this] { setError(downloadFailedText); });
    connect(&m_windows, &WebPageWindows::panelsClosed, this, &StagingWebChat::releaseRetired);
}

StagingWebChat::~StagingWebChat()
{
    onModalChanged = {};
    unload();
    // Each load deletes its pages before its profile.
    m_retired.clear();
}

void StagingWebChat::load(VorlaCore::APIClient& api, Done done)
{
    if (m_webView || m_loading) {
        if (done)
            done();
        return;
    }
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    m_origin = originUrl(api.endpoint());
    setLoading(true);
    setError(std::nullopt);

    m_load = std::make_unique<WebChatLoad>(m_clock);
    // The profile's cookie store comes to life with its first page: build the view now, and
    // show and load it once the cookies are in.
    QQuickItem* view = createView(m_hooks, m_load->profile, QStringLiteral("Vorla chat"), true);
    if (!view) {
        m_load.reset();
        setLoading(false);
        setError(loadFailedText);
        if (done)
            done();
        return;
    }
    m_load->track(view);
    m_load->view = view;

    m_cookieMirror.copyIn(api, *m_load->cookies, m_origin,
                          [chat = QPointer(this), generation, done = std::move(done)] {
                              if (chat)
                                  chat->copiedCookies(generation, done);
                              else if (done)
                                  done();
                          });
}

void StagingWebChat::copiedCookies(const QUuid& generation, Done done)
{
    // An unload or a newer load ran while the cookies were copied; a newer load's copy may
    // still be running.
    if (generation != m_generation || !m_load) {
        if (done)
            done();
        return;
    }
    QQuickItem* view = m_load->view;
    m_cookieMirror.copied(view);
    if (!view) {
        setLoading(false);
        setError(loadFailedText);
        if (done)
            done();
        return;
    }
    m_companion.attach(view, *m_load->channel, m_origin);
    m_windows.attach(*m_load, view, m_origin);

    m_webView = view;
    // Parked before it is announced: a chat shown already (opened while the program started)
    // takes it from the parking place as soon as it hears of it, and a park after that would
    // take it back out of the open chat, which then shows no page.
    park();
    emit webViewChanged();
    loadPage(withPath(m_origin, QStringLiteral("/agent")));
    if (done)
        done();
}

QQuickItem* StagingWebChat::createView(QObject* hooks, QQuickWebEngineProfile* profile,
                                       const QString& accessibleName, bool reportsDownloads)
{
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Vorla/WebPageView.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("hooks"), QVariant::fromValue(hooks)},
         {QStringLiteral("profile"), QVariant::fromValue(profile)},
         {QStringLiteral("accessibleName"), accessibleName},
         {QStringLiteral("reportsDownloads"), reportsDownloads}});
    auto* view = qobject_cast<QQuickItem*>(object);
    if (!view) {
        qCWarning(lcWebChat) << "The web view could not be created:" << component.errorString();
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    return view;
}

void StagingWebChat::unload()
{
    m_generation = QUuid::createUuid();
    setBrowserAvailable(false);
    m_cookieMirror.stop();
    m_loadDeadline.cancel();
    m_retry = {};
    QPointer<QQuickItem> view = m_webView;
    m_webView = nullptr;
    if (m_load)
        retire(std::move(m_load));
    if (view)
        emit webViewChanged();

    m_windows.detach();
    m_companion.detach();

    setLoading(false);
    setError(std::nullopt);
    setPath(QStringLiteral("/agent"));
}

void StagingWebChat::retire(std::unique_ptr<WebChatLoad> load)
{
    WebChatLoad* raw = load.get();
    m_retired.push_back(std::move(load));
    raw->onIdle = [this, raw] { retired(raw); };
    // A file panel's own event loop runs inside a page's handler (a session that ends while
    // one is open unloads from there): the pages go once it has returned.
    if (m_windows.filePanels() > 0)
        return;
    raw->deletePages();
    raw->checkIdle();
}

void StagingWebChat::retired(WebChatLoad* load)
{
    // Later: this runs from inside a page's or a download's destruction.
    QMetaObject::invokeMethod(
        this,
        [this, load] {
            if (m_windows.filePanels() > 0)
                return;
            std::erase_if(m_retired, [load](const std::unique_ptr<WebChatLoad>& held) {
                return held.get() == load && held->isIdle();
            });
        },
        Qt::QueuedConnection);
}

void StagingWebChat::releaseRetired()
{
    for (const std::unique_ptr<WebChatLoad>& load : m_retired)
        load->deletePages();
    for (const std::unique_ptr<WebChatLoad>& load : m_retired)
        load->checkIdle();
}

void StagingWebChat::reload()
{
    if (auto retry = std::exchange(m_retry, {}))
        retry();
    setError(std::nullopt);
    setLoading(true);
    if (!m_webView)
        return;
    startLoadDeadline();
    QMetaObject::invokeMethod(m_webView, "reload");
}

void StagingWebChat::loadPage(const QUrl& url)
{
    startLoadDeadline();
    m_webView->setProperty("url", url);
}

void StagingWebChat::startLoadDeadline()
{
    m_loadDeadline = m_clock.schedule(loadTimeout, [this] {
        if (!m_loading || !m_webView)
            return;
        // Stopping reports an aborted load, which shows nothing: the failure is set here.
        QMetaObject::invokeMethod(m_webView, "stop");
        setLoading(false);
        setError(loadFailedText);
    });
}

void StagingWebChat::showLoadFailure(std::function<void()> onRetry)
{
    m_retry = std::move(onRetry);
    setLoading(false);
    setError(loadFailedText);
}

void StagingWebChat::open(bool focus)
{
    ++m_openRevision;
    m_settings.open = m_openRevision;
    m_settings.focus = focus;
    if (m_webView && !isAtAgentHome()) {
        loadPage(withPath(m_origin, QStringLiteral("/agent")));
        return;
    }
    configureCompanion();
}

void StagingWebChat::openControl(Control control)
{
    if (!m_webView || !isAtAgentHome() || !m_companion.reachesService())
        return;
    if (m_webView->window())
        m_webView->forceActiveFocus();
    const QUuid generation = m_generation;
    m_companion.openControl(rawValue(control), [chat = QPointer(this), generation](bool opened) {
        if (chat && chat->m_generation == generation && !opened)
            chat->setError(controlNotReadyText);
    });
}

void StagingWebChat::dismissOverlay(std::function<void(bool dismissed)> done)
{
    m_companion.dismissOverlay(std::move(done));
}

void StagingWebChat::updateAppearance(NotchGeometry::ChatSize size, NotchBackground background,
                                      GlassAppearance glass)
{
    const QString theme = AppearanceSettings::pageTheme(background, glass);
    const QString name = sizeName(size);
    if (name == m_settings.size && theme == m_settings.theme)
        return;
    m_settings.size = name;
    m_settings.theme = theme;
    configureCompanion();
}

void StagingWebChat::configureCompanion()
{
    m_companion.configure({{QStringLiteral("size"), m_settings.size},
                           {QStringLiteral("theme"), m_settings.theme},
                           {QStringLiteral("open"), m_settings.open},
                           {QStringLiteral("focus"), m_settings.focus}});
}

void StagingWebChat::setParkingHost(QQuickItem* host)
{
    if (m_host.parkingHost() == host)
        return;
    m_host.setParkingHost(host);
    emit parkingHostChanged();
}

void StagingWebChat::park()
{
    m_host.setWebView(m_webView);
    m_host.park();
}

void StagingWebChat::setLoading(bool loading)
{
    if (assign(m_loading, loading))
        emit loadingChanged();
}

void StagingWebChat::setError(std::optional<QString> error)
{
    if (assign(m_error, std::move(error)))
        emit errorChanged();
}

void StagingWebChat::setPath(const QString& path)
{
    if (assign(m_path, path))
        emit pathChanged();
}

void StagingWebChat::setBrowserAvailable(bool available)
{
    if (assign(m_browserAvailable, available))
        emit browserAvailableChanged();
}

void StagingWebChat::endSession()
{
    setLoading(false);
    if (onSessionExpired)
        onSessionExpired();
}

} // namespace VorlaShell
