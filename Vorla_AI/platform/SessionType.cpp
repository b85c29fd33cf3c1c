#include "platform/SessionType.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

#include <memory>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcSession, "ai.vorla.desktop.session-type")

const QString login1 = QStringLiteral("org.freedesktop.login1");

// Reads one property and hands over its value, or an invalid QVariant on any failure.
void readProperty(const QDBusConnection& bus, const QString& path, const QString& interface,
                  const QString& name, std::function<void(QVariant)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        login1, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, LogindSession::timeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* self) {
                         self->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *self;
                         if (reply.isError()) {
                             qCInfo(lcSession, "logind: %s", qPrintable(reply.error().name()));
                             done({});
                             return;
                         }
                         done(reply.value().variant());
                     });
}

SessionType typeOf(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QString>())
        return SessionType::Other;
    return LogindSession::fromType(value.toString());
}

} // namespace

SessionType LogindSession::fromType(const QString& type)
{
    if (type == u"x11")
        return SessionType::X11;
    if (type == u"wayland")
        return SessionType::Wayland;
    return SessionType::Other;
}

void LogindSession::readType(const QDBusConnection& bus, std::function<void(SessionType)> done)
{
    const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
    if (!bus.isConnected()) {
        done(SessionType::Other);
        return;
    }
    // "auto" is the caller's own session; a process outside any session (started by a user
    // service, say) falls back to the user's graphical session, logind's "Display".
    readProperty(bus, QStringLiteral("/org/freedesktop/login1/session/auto"), sessionInterface,
                 QStringLiteral("Type"), [bus, sessionInterface, done](const QVariant& own) {
                     if (own.isValid() && typeOf(own) != SessionType::Other) {
                         done(typeOf(own));
                         return;
                     }
                     readProperty(
                         bus, QStringLiteral("/org/freedesktop/login1/user/self"),
                         QStringLiteral("org.freedesktop.login1.User"), QStringLiteral("Display"),
                         [bus, sessionInterface, done](const QVariant& display) {
                             // "Display" is (so): the session id and its object path.
                             if (display.metaType() != QMetaType::fromType<QDBusArgument>()) {
                                 done(SessionType::Other);
                                 return;
                             }
                             const auto argument = display.value<QDBusArgument>();
                             if (argument.currentSignature() != u"(so)") {
                                 done(SessionType::Other);
                                 return;
                             }
                             QString id;
                             QDBusObjectPath path;
                             argument.beginStructure();
                             argument >> id >> path;
                             argument.endStructure();
                             if (path.path().isEmpty() || path.path() == u"/") {
                                 done(SessionType::Other);
                                 return;
                             }
                             readProperty(bus, path.path(), sessionInterface,
                                          QStringLiteral("Type"),
                                          [done](const QVariant& type) { done(typeOf(type)); });
                         });
                 });
}

} // namespace VorlaShell
