#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "time/Clock.h"

#include <chrono>
#include <functional>
#include <optional>

namespace VorlaShell {

// One call to a desktop portal method that answers through a Request object. The answer
// (Request.Response) can arrive before the method's own reply, so the listener sits on the
// predicted request path before the call goes out, and moves when the reply names another
// path (portals older than the handle_token convention). The desktop may take its time (it can
// ask the member first) or never answer at all: past a time limit the request reports that, and
// still takes an answer that comes later.
class PortalRequest final : public QObject {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString desktopPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static constexpr int timeoutMs = 5000;
    // How long the Response may take before the request reports that none came.
    static constexpr VorlaCore::Clock::Duration responseLimit{std::chrono::seconds(20)};

    // 0 when the member or the desktop granted the request; the results the portal sent.
    // A method that fails outright reports `response` 2 with the D-Bus error's name in `error`;
    // a Response that did not come in time reports 2 with `timedOut` set.
    struct Answer {
        uint response = 2;
        QVariantMap results;
        QString error;
        bool timedOut = false;
    };
    using Done = std::function<void(const Answer&)>;

    // The unique name of `bus` as the portal writes it into object paths (":1.42" → "1_42").
    static QString senderPart(const QDBusConnection& bus);
    // An a{sv} as it arrives (a map, or a D-Bus argument of that signature); nothing for any
    // other shape.
    static std::optional<QVariantMap> mapOf(const QVariant& value);
    // A fresh token, valid as one object path element.
    static QString newToken();

    // Sends `call` (whose options already hold "handle_token" = `token`) and reports its
    // answer once; when the time limit on `clock` passes first, it reports the time-out and
    // then the answer should it still come. The request deletes itself after the answer, or
    // with `owner`.
    static void send(const QDBusConnection& bus, QDBusMessage call, const QString& token,
                     VorlaCore::Clock& clock, QObject* owner, Done done);

private:
    PortalRequest(const QDBusConnection& bus, QObject* owner, Done done);
    void listen(const QString& path);
    void finish(const Answer& answer);
    void timeOut();

private slots:
    void response(const QDBusMessage& message);

private:
    QDBusConnection m_bus;
    Done m_done;
    QString m_path;
    VorlaCore::TimerHandle m_limit;
    bool m_finished = false;
};

} // namespace VorlaShell
