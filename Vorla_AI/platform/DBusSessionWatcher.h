#pragma once

#include "platform/SessionWatcher.h"

#include <QDBusConnection>
#include <QDBusObjectPath>

namespace VorlaShell {

// Sleep and lock from the desktop's D-Bus services: logind's PrepareForSleep, and Lock and
// Unlock of this program's logind session, on `system`; the screen saver's ActiveChanged on
// `session`. A bus or a service that is missing simply never reports.
class DBusSessionWatcher final : public SessionWatcher {
    Q_OBJECT
public:
    static inline const QString login1 = QStringLiteral("org.freedesktop.login1");
    static inline const QString managerPath = QStringLiteral("/org/freedesktop/login1");

    explicit DBusSessionWatcher(const QDBusConnection& system = QDBusConnection::systemBus(),
                                const QDBusConnection& session = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);

    // logind's object of this program's session, once logind has named it.
    const QString& sessionPath() const { return m_sessionPath; }

private slots:
    void prepareForSleep(bool sleeping);
    void screenSaverChanged(bool active);
    void sessionLocked();
    void sessionUnlocked();

private:
    void watchSession(const QString& path);

    QDBusConnection m_system;
    QString m_sessionPath;
};

} // namespace VorlaShell
