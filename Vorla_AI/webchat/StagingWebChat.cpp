// Loading, unloading and the companion bridge of the chat web view, and the cookie mirror.
// Navigations, popups, downloads and file panels are in StagingWebChatNavigation.cpp.

#include "webchat/StagingWebChat.h"

#include "webchat/CompanionBridge.h"
#include "webchat/NavigationPolicy.h"
#include "webchat/WebChatLoad.h"
#include "webchat/WebCookieMap.h"
#include "webchat/WebViewHooks.h"

#include "api/APIClient.h"
#include "api/CookieStorage.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QWebEngineDownloadRequest>
#include <QWebEngineScript>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcWebChat, "ai.vorla.desktop.webchat")

const QString companionToken = QStringLiteral("__VORLA_APP_ORIGIN__");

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

std::optional<QString> readText(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes);
    // Text that does not survive the round trip was not UTF-8.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// The origin as a JSON string literal, quotes included.
QString jsonStringLiteral(const QString& text)
{
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[" + literal + "]"
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QWebEngineScript script(const QString& name, const QString& source,
                        QWebEngineScript::InjectionPoint point)
{
    QWebEngineScript s;
    s.setName(name);
    s.setSourceCode(source);
    s.setInjectionPoint(point);
    s.setWorldId(QWebEngineScript::ApplicationWorld);
    s.setRunsOnSubFrames(false);
    return s;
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

bool isTrue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

StagingWebChat::StagingWebChat(QQmlEngine& engine, VorlaCore::Clock& clock, SaveCookies saveCookies,
                               QObject* parent)
    : WebChatState(parent), m_engine(engine), m_clock(clock), m_saveCookies(std::move(saveCookies)),
      m_hooks(new WebViewHooks(this))
{
    m_hooks->navigationRequested = [this](QQuickItem* view, QObject* request) {
        navigationRequested(view, request);
    };
    m_hooks->newWindowRequested = [this](QQuickItem* view, QObject* request) {
        newWindowRequested(view, request);
    };
    m_hooks->fileDialogRequested = [this](QQuickItem* view, QObject* request) {
        fileDialogRequested(view, request);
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
    m_hooks->windowCloseRequested = [this](QQuickItem* view) {
        for (const QPointer<QQuickWindow>& popup : std::as_const(m_popups)) {
            if (popup && popup->property("view").value<QQuickItem*>() == view)
                popup->close();
        }
    };
    m_hooks->downloadRequested = [this](QObject* download) {
        downloadRequested(qobject_cast<QWebEngineDownloadRequest*>(download));
    };
    m_hooks->evaluated = [this](int token, const QVariant& result) {
        if (auto done = m_evaluations.take(token))
            done(result);
    };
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
    m_api = &api;
    m_origin = originUrl(api.endpoint());
    setLoading(true);
    setError(std::nullopt);

    m_load = std::make_unique<Load>(m_clock);
    connect(m_load->cookies, &WebCookieMap::changed, this, [this] { cookiesChanged(); });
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

    m_copyingCookies = true;
    QList<QNetworkCookie> session;
    if (VorlaCore::CookieStorage* storage = api.cookieStorage()) {
        for (const QNetworkCookie& cookie : storage->cookies()) {
            if (isSessionCookie(cookie, m_origin.host()))
                session.append(cookie);
        }
    }
    m_load->cookies->copyIn(session, m_origin,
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
    m_copyingCookies = false;
    QQuickItem* view = m_load->view;
    if (!view) {
        setLoading(false);
        setError(loadFailedText);
        if (done)
            done();
        return;
    }
    addScripts(view);
    auto* bridge = new CompanionBridge(m_load->channel);
    bridge->view = view;
    bridge->onMessage = [this](QQuickItem* from, const QJsonValue& body) {
        handleCompanionMessage(from, body);
    };
    m_load->channel->registerObject(QStringLiteral("vorlaCompanion"), bridge);
    view->setProperty("webChannel", QVariant::fromValue(m_load->channel));
    view->setProperty("webChannelWorld", uint(QWebEngineScript::ApplicationWorld));

    m_webView = view;
    emit webViewChanged();
    park();
    loadPage(withPath(m_origin, QStringLiteral("/agent")));
    if (done)
        done();
}

QQuickItem* StagingWebChat::createView(QObject* hooks, QQuickWebEngineProfile* profile,
                                       const QString& accessibleName, bool reportsDownloads)
{
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qml/WebPageView.qml")));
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

void StagingWebChat::addScripts(QQuickItem* view)
{
    auto* scripts = view->property("userScripts").value<QObject*>();
    if (!scripts)
        return;
    const auto insert = [scripts](const QWebEngineScript& s) {
        QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, s));
    };
    if (const std::optional<QString> channel =
            readText(QStringLiteral(":/qtwebchannel/qwebchannel.js")))
        insert(script(QStringLiteral("qwebchannel"), *channel, QWebEngineScript::DocumentCreation));
    // Without the companion the page still loads; its calls then do nothing.
    std::optional<QString> companion = readText(QStringLiteral(":/WebCompanion.js"));
    if (!companion)
        return;
    companion->replace(companionToken, jsonStringLiteral(m_origin.toString()));
    insert(script(QStringLiteral("WebCompanion"), *companion, QWebEngineScript::DocumentReady));
}

void StagingWebChat::unload()
{
    m_generation = QUuid::createUuid();
    setBrowserAvailable(false);
    m_mirror.cancel();
    m_loadDeadline.cancel();
    m_retry = {};
    QPointer<QQuickItem> view = m_webView;
    m_webView = nullptr;
    if (m_load)
        retire(std::move(m_load));
    if (view)
        emit webViewChanged();

    const QList<QPointer<QQuickWindow>> popups = std::exchange(m_popups, {});
    for (const QPointer<QQuickWindow>& popup : popups) {
        if (!popup)
            continue;
        disconnect(popup, nullptr, this, nullptr);
        popup->close();
        popup->deleteLater();
    }
    modalChanged(hasModal());

    // Answers nobody will give: an overlay request learns that nothing was dismissed.
    const auto evaluations = std::exchange(m_evaluations, {});
    for (const auto& done : evaluations)
        done(QVariant());

    m_api = nullptr;
    m_copyingCookies = false;
    setLoading(false);
    setError(std::nullopt);
    setPath(QStringLiteral("/agent"));
}

void StagingWebChat::retire(std::unique_ptr<Load> load)
{
    disconnect(load->cookies, nullptr, this, nullptr);
    const QHash<QString, QObject*> objects = load->channel->QWebChannel::registeredObjects();
    for (QObject* object : objects)
        load->channel->deregisterObject(object);
    load->deletePages();
    Load* raw = load.get();
    m_retired.push_back(std::move(load));
    raw->onIdle = [this, raw] { retired(raw); };
    raw->checkIdle();
}

void StagingWebChat::retired(Load* load)
{
    // Later: this runs from inside a page's or a download's destruction.
    QMetaObject::invokeMethod(
        this,
        [this, load] {
            std::erase_if(m_retired, [load](const std::unique_ptr<Load>& held) {
                return held.get() == load && held->isIdle();
            });
        },
        Qt::QueuedConnection);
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
    if (!m_webView)
        return;
    if (!isAtAgentHome() || !isTrustedOrigin(m_webView->property("url").toUrl(), m_origin))
        return;
    if (m_webView->window())
        m_webView->forceActiveFocus();
    const QUuid generation = m_generation;
    evaluate(m_webView, "window.vorlaCompanion?.openControl('" + rawValue(control) + "')",
             [chat = QPointer(this), generation](const QVariant& result) {
                 if (chat && chat->m_generation == generation && !isTrue(result))
                     chat->setError(controlNotReadyText);
             });
}

void StagingWebChat::dismissOverlay(std::function<void(bool dismissed)> done)
{
    if (!m_webView || !isTrustedOrigin(m_webView->property("url").toUrl(), m_origin))
        return done(false);
    evaluate(m_webView, QStringLiteral("window.vorlaCompanion?.dismissOverlay()"),
             [done = std::move(done)](const QVariant& result) { done(isTrue(result)); });
}

void StagingWebChat::updateAppearance(NotchGeometry::ChatSize size, NotchBackground background,
                                      GlassAppearance glass)
{
    const QString theme = glass == GlassAppearance::Dark        ? QStringLiteral("night")
                          : background == NotchBackground::Dusk ? QStringLiteral("dusk")
                                                                : QStringLiteral("morning");
    const QString name = sizeName(size);
    if (name == m_settings.size && theme == m_settings.theme)
        return;
    m_settings.size = name;
    m_settings.theme = theme;
    configureCompanion();
}

void StagingWebChat::evaluate(QQuickItem* view, const QString& code,
                              std::function<void(const QVariant&)> done)
{
    const int token = ++m_nextToken;
    m_evaluations.insert(token, std::move(done));
    const bool called = QMetaObject::invokeMethod(
        view, "evaluate", Q_ARG(QVariant, code),
        Q_ARG(QVariant, int(QWebEngineScript::ApplicationWorld)), Q_ARG(QVariant, token));
    if (!called) {
        if (auto pending = m_evaluations.take(token))
            pending(QVariant());
    }
}

void StagingWebChat::configureCompanion()
{
    if (!m_webView || !isTrustedOrigin(m_webView->property("url").toUrl(), m_origin))
        return;
    const QJsonObject json{{QStringLiteral("size"), m_settings.size},
                           {QStringLiteral("theme"), m_settings.theme},
                           {QStringLiteral("open"), m_settings.open},
                           {QStringLiteral("focus"), m_settings.focus}};
    const QString text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    evaluate(m_webView, "window.vorlaCompanion?.configure(" + text + ")", [](const QVariant&) {});
}

void StagingWebChat::handleCompanionMessage(QQuickItem* view, const QJsonValue& body)
{
    // Only the current chat page, and only while it shows the service itself: an "about:"
    // or "blob:" document in the same view must not drive the panel.
    if (view != m_webView.data())
        return;
    if (m_webView && !isTrustedOrigin(m_webView->property("url").toUrl(), m_origin))
        return;
    if (!body.isObject())
        return;
    const QJsonObject message = body.toObject();
    if (const QJsonValue available = message.value(u"browserAvailable"); available.isBool())
        setBrowserAvailable(available.toBool());
    if (!message.contains(u"theme"))
        return;
    const QJsonValue theme = message.value(u"theme");
    if (!theme.isString())
        return;
    m_settings.theme = theme.toString();
    if (onThemeChanged)
        onThemeChanged(m_settings.theme);
}

void StagingWebChat::cookiesChanged()
{
    if (m_copyingCookies || !m_api)
        return;
    // One decision per burst: an overwrite's removal is followed at once by its addition.
    m_mirror = m_clock.schedule(mirrorDebounce, [this] { mirrorWebCookies(); });
}

void StagingWebChat::mirrorWebCookies()
{
    if (m_copyingCookies || !m_api || !m_webView || !m_load)
        return;
    VorlaCore::CookieStorage* storage = m_api->cookieStorage();
    if (!storage)
        return;
    const QString host = m_origin.host();
    const QList<QNetworkCookie> kept = m_load->cookies->sessionCookies(host);

    QList<QNetworkCookie> cookies = storage->cookies();
    cookies.removeIf([&](const QNetworkCookie& c) { return isSessionCookie(c, host); });
    for (const QNetworkCookie& cookie : kept) {
        cookies.removeIf(
            [&](const QNetworkCookie& held) { return held.hasSameIdentifier(cookie); });
        cookies.append(cookie);
    }
    storage->setCookies(cookies);
    if (m_saveCookies)
        m_saveCookies(storage);
    if (kept.isEmpty() && onSessionExpired)
        onSessionExpired();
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
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void StagingWebChat::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

void StagingWebChat::setPath(const QString& path)
{
    if (m_path == path)
        return;
    m_path = path;
    emit pathChanged();
}

void StagingWebChat::setBrowserAvailable(bool available)
{
    if (m_browserAvailable == available)
        return;
    m_browserAvailable = available;
    emit browserAvailableChanged();
}

void StagingWebChat::modalChanged(bool open)
{
    if (onModalChanged)
        onModalChanged(open);
}

void StagingWebChat::endSession()
{
    setLoading(false);
    if (onSessionExpired)
        onSessionExpired();
}

} // namespace VorlaShell
