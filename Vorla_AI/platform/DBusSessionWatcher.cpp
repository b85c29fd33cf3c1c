#include "platform/DBusSessionWatcher.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcSessionWatcher, "ai.vorla.desktop.session-watcher")

const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

DBusSessionWatcher::DBusSessionWatcher(const QDBusConnection& system,
                                       const QDBusConnection& session, QObject* parent)
    : SessionWatcher(parent), m_system(system)
{
    if (m_system.isConnected()) {
        m_system.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"),
                         this, SLOT(prepareForSleep(bool)));
        // logind signals a session's Lock and Unlock on its own object, never on the "auto"
        // alias: ask which object is ours. "auto" is the caller's session, or the user's
        // graphical one for a process outside any session.
        QDBusMessage call = QDBusMessage::createMethodCall(login1, managerPath, managerInterface,
                                                           QStringLiteral("GetSession"));
        call << QStringLiteral("auto");
        auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* self) {
                    self->deleteLater();
                    const QDBusPendingReply<QDBusObjectPath> reply = *self;
                    if (reply.isError()) {
                        qCInfo(lcSessionWatcher, "logind: %s", qPrintable(reply.error().name()));
                        return;
                    }
                    watchSession(reply.value().path());
                });
    }
    if (session.isConnected()) {
        QDBusConnection(session).connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                         QStringLiteral("org.freedesktop.ScreenSaver"),
                                         QStringLiteral("ActiveChanged"), this,
                                         SLOT(screenSaverChanged(bool)));
    }
}

void DBusSessionWatcher::watchSession(const QString& path)
{
    if (path.isEmpty() || path == u"/")
        return;
    m_sessionPath = path;
    m_system.connect(login1, path, sessionInterface, QStringLiteral("Lock"), this,
                     SLOT(sessionLocked()));
    m_system.connect(login1, path, sessionInterface, QStringLiteral("Unlock"), this,
                     SLOT(sessionUnlocked()));
}

void DBusSessionWatcher::prepareForSleep(bool sleeping)
{
    if (sleeping)
        emit goingToSleep();
    else
        emit wokeUp();
}

void DBusSessionWatcher::screenSaverChanged(bool active)
{
    if (active)
        emit locked();
    else
        emit unlocked();
}

void DBusSessionWatcher::sessionLocked()
{
    emit locked();
}

void DBusSessionWatcher::sessionUnlocked()
{
    emit unlocked();
}

} // namespace VorlaShell
