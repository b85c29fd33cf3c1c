#include "webchat/WebCookieMirror.h"

#include "model/WebChat.h"
#include "webchat/WebCookieMap.h"

#include "api/APIClient.h"
#include "api/CookieStorage.h"

namespace VorlaShell {

WebCookieMirror::WebCookieMirror(VorlaCore::Clock& clock, SaveCookies saveCookies, QObject* parent)
    : QObject(parent), m_clock(clock), m_saveCookies(std::move(saveCookies))
{
}

void WebCookieMirror::copyIn(VorlaCore::APIClient& api, WebCookieMap& cookies, const QUrl& origin,
                             std::function<void()> done)
{
    stop();
    m_api = &api;
    m_cookies = &cookies;
    m_host = origin.host();
    m_copying = true;
    connect(&cookies, &WebCookieMap::changed, this, [this] { changed(); });
    QList<QNetworkCookie> session;
    if (VorlaCore::CookieStorage* storage = api.cookieStorage()) {
        for (const QNetworkCookie& cookie : storage->cookies()) {
            if (WebChat::isSessionCookie(cookie, m_host))
                session.append(cookie);
        }
    }
    cookies.copyIn(session, origin, std::move(done));
}

void WebCookieMirror::copied(QQuickItem* page)
{
    m_copying = false;
    m_page = page;
}

void WebCookieMirror::stop()
{
    if (m_cookies)
        disconnect(m_cookies, nullptr, this, nullptr);
    m_decision.cancel();
    m_api = nullptr;
    m_cookies = nullptr;
    m_page = nullptr;
    m_copying = false;
}

void WebCookieMirror::changed()
{
    if (m_copying || !m_api)
        return;
    // One decision per burst: an overwrite's removal is followed at once by its addition.
    m_decision = m_clock.schedule(debounce, [this] { mirror(); });
}

void WebCookieMirror::mirror()
{
    if (m_copying || !m_api || !m_page || !m_cookies)
        return;
    VorlaCore::CookieStorage* storage = m_api->cookieStorage();
    if (!storage)
        return;
    const QList<QNetworkCookie> kept = m_cookies->sessionCookies(m_host);

    QList<QNetworkCookie> cookies = storage->cookies();
    cookies.removeIf([&](const QNetworkCookie& c) { return WebChat::isSessionCookie(c, m_host); });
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

} // namespace VorlaShell
