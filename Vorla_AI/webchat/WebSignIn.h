#pragma once

#include "model/SignInPage.h"

#include "api/Endpoint.h"
#include "time/Clock.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QQuickWebEngineProfile;

namespace VorlaShell {

class WebCookieMap;
class WebViewHooks;

// The service's sign-in pages (and its agent-setup page) in a web view of their own. A
// sign-in that reaches the chat page ("/agent") with a session cookie hands the session
// cookies to onSession, once per built view; a Google sign-in runs natively (onGoogle).
class WebSignIn final : public QObject, public SignInPage {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel model owns the web sign-in.")
    Q_PROPERTY(QQuickItem* webView READ webView NOTIFY webViewChanged)

public:
    // The host of Google's account sign-in pages.
    static inline const QString googleSignInHost = QStringLiteral("accounts.google.com");

    // `engine` creates the views; `origin` is the service's. Both, and the clock, must
    // outlive this object.
    WebSignIn(QQmlEngine& engine, VorlaCore::Clock& clock, const VorlaCore::Endpoint& origin,
              QObject* parent = nullptr);
    ~WebSignIn() override;

    QQuickItem* webView() const { return m_webView; }
    bool finishing() const { return m_finishing; }
    bool settingUp() const { return m_settingUp; }

    // The view to show: the sign-in page without cookies, or the agent-setup page with the
    // member's session cookies. A view of the same mode is reused as it is.
    QQuickItem* prepareSignInView(const std::optional<QList<QNetworkCookie>>& setupWith);
    void tearDownSignIn();

signals:
    void webViewChanged();

private:
    void build(const std::optional<QList<QNetworkCookie>>& setupWith);
    void finishCheck(QQuickItem* view);
    void navigationRequested(QQuickItem* view, QObject* request);
    void loadInto(QQuickItem* view, const QString& path);

    QQmlEngine& m_engine;
    VorlaCore::Clock& m_clock;
    QUrl m_origin;
    WebViewHooks* m_hooks;
    QPointer<QQuickItem> m_webView;
    // The current view's own profile and the map of its cookies.
    QPointer<QQuickWebEngineProfile> m_profile;
    QPointer<WebCookieMap> m_cookies;
    bool m_finishing = false;
    bool m_settingUp = false;
};

} // namespace VorlaShell
