#pragma once

#include "webchat/WebCookieMap.h"

#include "time/Clock.h"

#include <QList>
#include <QPointer>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QWebEngineDownloadRequest>

#include <functional>

namespace VorlaShell {

// What one load of the chat owns: an off-the-record profile (nothing survives it), the map
// of its cookies and the bridge's channel, and what still uses the profile: the chat page,
// its popups and its downloads. A profile must outlive its pages, and a download needs its
// profile, so the profile goes only once they are gone.
struct WebChatLoad {
    explicit WebChatLoad(VorlaCore::Clock& clock)
        : profile(new QQuickWebEngineProfile),
          cookies(new WebCookieMap(profile->cookieStore(), clock)), channel(new QQmlWebChannel)
    {
    }
    ~WebChatLoad()
    {
        deletePagesNow();
        delete channel;
        delete cookies;
        delete profile;
    }
    WebChatLoad(const WebChatLoad&) = delete;
    WebChatLoad& operator=(const WebChatLoad&) = delete;

    // Something that keeps the profile in use until it is destroyed.
    void track(QObject* user)
    {
        users.append(user);
        QObject::connect(user, &QObject::destroyed, profile, [this] { checkIdle(); });
    }
    void track(QWebEngineDownloadRequest* download)
    {
        downloads.append(download);
        QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, profile,
                         [this] { checkIdle(); });
    }
    // Later, not now: a page may be the one whose signal is being handled.
    void deletePages()
    {
        for (const QPointer<QObject>& user : std::as_const(users)) {
            if (auto* item = qobject_cast<QQuickItem*>(user.data()))
                item->setParentItem(nullptr);
            if (user)
                user->deleteLater();
        }
    }
    void deletePagesNow()
    {
        for (const QPointer<QObject>& user : std::as_const(users))
            delete user.data();
        users.clear();
    }
    bool isIdle() const
    {
        for (const QPointer<QObject>& user : users) {
            if (user)
                return false;
        }
        for (const QPointer<QWebEngineDownloadRequest>& download : downloads) {
            if (download && !download->isFinished())
                return false;
        }
        return true;
    }
    void checkIdle()
    {
        if (onIdle && isIdle())
            onIdle();
    }

    QQuickWebEngineProfile* profile;
    WebCookieMap* cookies;
    QQmlWebChannel* channel;
    // The chat page, built before the cookies are copied and shown after.
    QPointer<QQuickItem> view;
    QList<QPointer<QObject>> users;
    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    std::function<void()> onIdle;
};

} // namespace VorlaShell
