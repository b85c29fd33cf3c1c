#include "platform/AssistiveTechnology.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcAccessibility, "ai.vorla.desktop.accessibility")

const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
// A launcher that hangs must not hold up the start for D-Bus's 25 s.
constexpr int statusTimeoutMs = 1000;

bool statusProperty(const QDBusConnection& bus, const QString& name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        busService, busPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.Status") << name;
    call.setAutoStartService(false);
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, statusTimeoutMs);
    if (!reply.isValid()) {
        qCInfo(lcAccessibility) << "The accessibility status" << name
                                << "could not be read:" << reply.error().message();
        return false;
    }
    return reply.value().variant().toBool();
}

} // namespace

bool assistiveTechnologyRuns(const QDBusConnection& sessionBus)
{
    if (!sessionBus.isConnected() || !sessionBus.interface())
        return false;
    // Only a launcher that already runs: asking an activatable one would start it.
    if (!sessionBus.interface()->isServiceRegistered(busService).value())
        return false;
    // Qt's switch for assistive technologies that do not set the status: Qt's bridge is then on
    // whenever the launcher runs, and the program follows it.
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return true;
    return statusProperty(sessionBus, QStringLiteral("ScreenReaderEnabled")) ||
           statusProperty(sessionBus, QStringLiteral("IsEnabled"));
}

} // namespace VorlaShell
