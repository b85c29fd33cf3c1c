#pragma once

#include "time/Clock.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QWebEngineCookieStore;

namespace VorlaShell {

// The cookies of one web profile, as its store reported them. Qt has no "read all cookies"
// call, so the map follows cookieAdded and cookieRemoved, keyed by name, domain and path in
// the order the cookies arrived (an overwrite arrives as a removal and an addition, and so
// moves to the end).
class WebCookieMap final : public QObject {
    Q_OBJECT
public:
    // How long copyIn waits for its cookies to come back before it goes on without them.
    static constexpr VorlaCore::Clock::Duration copyTimeLimit = std::chrono::seconds(2);

    WebCookieMap(QWebEngineCookieStore* store, VorlaCore::Clock& clock, QObject* parent = nullptr);

    const QList<QNetworkCookie>& cookies() const { return m_cookies; }
    // The member's session cookies of `host`, in the map's order.
    QList<QNetworkCookie> sessionCookies(const QString& host) const;

    // Sets `cookies` into the store for `origin` and calls `done` once every one of them has
    // come back through cookieAdded, or after copyTimeLimit. A cookie of the origin's host is
    // set host-only (no domain): given with its domain, Chromium would keep it as ".host",
    // which is no longer the session cookie. Nothing runs once the map is gone.
    void copyIn(const QList<QNetworkCookie>& cookies, const QUrl& origin,
                std::function<void()> done);

signals:
    // A cookie was added or removed; `added` tells which.
    void changed(const QNetworkCookie& cookie, bool added);

private:
    void added(const QNetworkCookie& cookie);
    void removed(const QNetworkCookie& cookie);
    void checkCopy();
    void finishCopy();

    QPointer<QWebEngineCookieStore> m_store;
    VorlaCore::Clock& m_clock;
    QList<QNetworkCookie> m_cookies;
    // The cookies copyIn still waits for, by name, domain and path as they come back.
    QList<QNetworkCookie> m_awaited;
    std::function<void()> m_copied;
    VorlaCore::TimerHandle m_copyLimit;
};

} // namespace VorlaShell
