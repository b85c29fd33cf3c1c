#pragma once

#include "time/Clock.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>

#include <functional>

namespace VorlaCore {
class APIClient;
class CookieStorage;
} // namespace VorlaCore

namespace VorlaShell {

class WebCookieMap;

// The member's session cookies between the client and the chat page's web profile: copied
// into the profile before the page loads, then the profile's changes mirrored back into the
// client and the keyring, one decision per burst of changes.
class WebCookieMirror final : public QObject {
    Q_OBJECT
public:
    using SaveCookies = std::function<void(const VorlaCore::CookieStorage* storage)>;

    // Cookie changes arrive in bursts (an overwrite is a removal and an addition): the mirror
    // decides once they have been quiet this long.
    static constexpr VorlaCore::Clock::Duration debounce = std::chrono::milliseconds(300);

    // `saveCookies` keeps the client's session cookies in the keyring. The clock must outlive
    // the mirror.
    WebCookieMirror(VorlaCore::Clock& clock, SaveCookies saveCookies, QObject* parent = nullptr);

    // Copies the session cookies of `api`, which must outlive the copy, for `origin` into the
    // profile's `cookies`; `done` runs once they are in. Nothing is mirrored until copied().
    void copyIn(VorlaCore::APIClient& api, WebCookieMap& cookies, const QUrl& origin,
                std::function<void()> done);
    // The copy is over: from now on the profile's changes reach the client while `page`, the
    // page they belong to, lives. Without a page nothing is mirrored.
    void copied(QQuickItem* page);
    // Forgets the client and the profile; a decision still waiting is dropped.
    void stop();
    bool copying() const { return m_copying; }

    // The profile holds no session cookie any more.
    std::function<void()> onSessionExpired;

private:
    void changed();
    void mirror();

    VorlaCore::Clock& m_clock;
    SaveCookies m_saveCookies;
    QPointer<VorlaCore::APIClient> m_api;
    QPointer<WebCookieMap> m_cookies;
    QPointer<QQuickItem> m_page;
    QString m_host;
    bool m_copying = false;
    VorlaCore::TimerHandle m_decision;
};

} // namespace VorlaShell
