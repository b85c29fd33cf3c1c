#include "webchat/WebSignIn.h"

#include "model/WebChat.h"
#include "webchat/WebCookieMap.h"
#include "webchat/WebViewHooks.h"

#include "config/AppIdentity.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcSignIn, "ai.vorla.desktop.signin")

// Lets the sign-in page show through to the panel: transparent backgrounds, the page's
// decorative layer hidden, no scroll bars. Runs before the page's own scripts.
const QString styleScript = QStringLiteral(R"JS((function () {
    "use strict";
    const css = "html, body, [data-drav] { background: transparent !important; }\n" +
        "[data-drav] > [aria-hidden=\"true\"] { display: none !important; }\n" +
        "::-webkit-scrollbar { display: none !important; }";
    function add() {
        const root = document.documentElement;
        if (!root)
            return false;
        const style = document.createElement("style");
        style.textContent = css;
        root.appendChild(style);
        return true;
    }
    if (add())
        return;
    const observer = new MutationObserver(function () {
        if (add())
            observer.disconnect();
    });
    observer.observe(document, { childList: true });
})();)JS");

QUrl originUrl(const VorlaCore::Endpoint& endpoint)
{
    QUrl url;
    url.setScheme(endpoint.scheme());
    url.setHost(endpoint.host());
    url.setPort(endpoint.port());
    return url;
}

bool isChatPath(const QString& path)
{
    return path == u"/agent" || path.startsWith(u"/agent/");
}

} // namespace

WebSignIn::WebSignIn(QQmlEngine& engine, VorlaCore::Clock& clock, const VorlaCore::Endpoint& origin,
                     QObject* parent)
    : QObject(parent), m_engine(engine), m_clock(clock), m_origin(originUrl(origin)),
      m_hooks(new WebViewHooks(this))
{
    m_hooks->navigationRequested = [this](QQuickItem* view, QObject* request) {
        navigationRequested(view, request);
    };
    // A link that asks for a new window stays in the sign-in view.
    m_hooks->newWindowRequested = [this](QQuickItem* view, QObject* object) {
        auto* request = qobject_cast<QWebEngineNewWindowRequest*>(object);
        if (request && view && view == m_webView)
            view->setProperty("url", request->requestedUrl());
    };
    m_hooks->urlChanged = [this](QQuickItem* view) { finishCheck(view); };
}

WebSignIn::~WebSignIn()
{
    // The view goes before its profile.
    delete m_webView.data();
    delete m_profile.data();
}

QQuickItem* WebSignIn::prepareSignInView(const std::optional<QList<QNetworkCookie>>& setupWith)
{
    if (m_webView && setupWith.has_value() == m_settingUp)
        return m_webView;
    tearDownSignIn();
    build(setupWith);
    return m_webView;
}

void WebSignIn::build(const std::optional<QList<QNetworkCookie>>& setupWith)
{
    // Every build starts with an empty cookie jar of its own.
    auto* profile = new QQuickWebEngineProfile;
    auto* cookies = new WebCookieMap(profile->cookieStore(), m_clock, profile);
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Vorla/WebPageView.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("hooks"), QVariant::fromValue<QObject*>(m_hooks)},
         {QStringLiteral("profile"), QVariant::fromValue(profile)},
         {QStringLiteral("accessibleName"),
          QStringLiteral("Sign in to ") + VorlaCore::VorlaAppIdentity::displayName()}});
    auto* view = qobject_cast<QQuickItem*>(object);
    if (!view) {
        qCWarning(lcSignIn) << "The sign-in view could not be created:" << component.errorString();
        delete object;
        delete profile;
        return;
    }
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    // The profile goes once its page is gone.
    connect(view, &QObject::destroyed, profile, &QObject::deleteLater);

    if (auto* scripts = view->property("userScripts").value<QObject*>()) {
        QWebEngineScript style;
        style.setName(QStringLiteral("VorlaSignInStyle"));
        style.setSourceCode(styleScript);
        style.setInjectionPoint(QWebEngineScript::DocumentCreation);
        style.setWorldId(QWebEngineScript::MainWorld);
        style.setRunsOnSubFrames(false);
        QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, style));
    }
    // The session cookie may be set after the page reached "/agent": look again then.
    connect(cookies, &WebCookieMap::changed, this, [this, view](const QNetworkCookie&, bool added) {
        if (added)
            finishCheck(view);
    });

    m_webView = view;
    m_profile = profile;
    m_cookies = cookies;
    m_finishing = false;
    m_settingUp = setupWith.has_value();
    emit webViewChanged();

    if (!setupWith) {
        loadInto(view, QStringLiteral("/login"));
        return;
    }
    cookies->copyIn(*setupWith, m_origin, [this, target = QPointer(view)] {
        if (target)
            loadInto(target, QStringLiteral("/agents/new"));
    });
}

void WebSignIn::loadInto(QQuickItem* view, const QString& path)
{
    QUrl url = m_origin;
    url.setPath(path);
    view->setProperty("url", url);
}

void WebSignIn::finishCheck(QQuickItem* view)
{
    if (!view || view != m_webView || !m_cookies)
        return;
    const QUrl url = view->property("url").toUrl();
    if (url.isEmpty() || url.host() != m_origin.host() || !isChatPath(url.path()))
        return;
    if (m_finishing)
        return;
    const QList<QNetworkCookie> session = m_cookies->sessionCookies(m_origin.host());
    if (session.isEmpty())
        return;
    m_finishing = true;
    if (onSession)
        onSession(session);
    tearDownSignIn();
}

void WebSignIn::navigationRequested(QQuickItem* view, QObject* object)
{
    auto* request = qobject_cast<QWebEngineNavigationRequest*>(object);
    if (!request)
        return;
    const QUrl url = request->url();
    if (url.isEmpty() || !url.isValid()) {
        request->reject();
        return;
    }
    if (url.host() == googleSignInHost && request->isMainFrame()) {
        request->reject();
        if (view) {
            // After this decision, not inside it.
            QMetaObject::invokeMethod(
                this,
                [this, target = QPointer(view)] {
                    if (target)
                        loadInto(target, QStringLiteral("/login"));
                },
                Qt::QueuedConnection);
        }
        if (onGoogle)
            onGoogle();
        return;
    }
    const QString scheme = url.scheme();
    if (scheme == u"https" || scheme == u"about")
        request->accept();
    else
        request->reject();
}

void WebSignIn::tearDownSignIn()
{
    QQuickItem* view = m_webView;
    if (!view)
        return;
    m_webView = nullptr;
    m_cookies = nullptr;
    m_profile = nullptr;
    QMetaObject::invokeMethod(view, "stop");
    view->setParentItem(nullptr);
    // Later: this may run inside one of the view's own signals.
    view->deleteLater();
    emit webViewChanged();
}

} // namespace VorlaShell
