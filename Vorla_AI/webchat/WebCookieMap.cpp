#include "webchat/WebCookieMap.h"

#include "model/WebChat.h"

#include <QWebEngineCookieStore>

namespace VorlaShell {

WebCookieMap::WebCookieMap(QWebEngineCookieStore* store, VorlaCore::Clock& clock, QObject* parent)
    : QObject(parent), m_store(store), m_clock(clock)
{
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &WebCookieMap::added);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &WebCookieMap::removed);
}

QList<QNetworkCookie> WebCookieMap::sessionCookies(const QString& host) const
{
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie& cookie : m_cookies) {
        if (WebChat::isSessionCookie(cookie, host))
            kept.append(cookie);
    }
    return kept;
}

void WebCookieMap::added(const QNetworkCookie& cookie)
{
    m_cookies.removeIf([&](const QNetworkCookie& held) { return held.hasSameIdentifier(cookie); });
    m_cookies.append(cookie);
    m_awaited.removeIf([&](const QNetworkCookie& wanted) {
        return wanted.name() == cookie.name() && wanted.path() == cookie.path();
    });
    emit changed(cookie, true);
    checkCopy();
}

void WebCookieMap::removed(const QNetworkCookie& cookie)
{
    m_cookies.removeIf([&](const QNetworkCookie& held) { return held.hasSameIdentifier(cookie); });
    emit changed(cookie, false);
}

void WebCookieMap::copyIn(const QList<QNetworkCookie>& cookies, const QUrl& origin,
                          std::function<void()> done)
{
    m_copied = std::move(done);
    m_awaited.clear();
    for (QNetworkCookie cookie : cookies) {
        if (cookie.domain() == origin.host())
            cookie.setDomain(QString());
        if (cookie.path().isEmpty())
            cookie.setPath(QStringLiteral("/"));
        m_awaited.append(cookie);
        if (m_store)
            m_store->setCookie(cookie, origin);
    }
    m_copyLimit = m_clock.schedule(copyTimeLimit, [this] { finishCopy(); });
    checkCopy();
}

void WebCookieMap::checkCopy()
{
    if (m_copied && m_awaited.isEmpty())
        finishCopy();
}

void WebCookieMap::finishCopy()
{
    m_copyLimit.cancel();
    m_awaited.clear();
    if (auto done = std::exchange(m_copied, {}))
        done();
}

} // namespace VorlaShell
