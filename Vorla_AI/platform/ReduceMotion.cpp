#include "platform/ReduceMotion.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace VorlaShell {

namespace {

// The portal wraps the value in one variant (ReadOne) or two (the older Read).
QVariant unwrapped(QVariant value)
{
    for (int depth = 0; depth < 2 && value.canConvert<QDBusVariant>() &&
                        value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

bool ReduceMotion::isOn()
{
    return isOn(QDBusConnection::sessionBus());
}

bool ReduceMotion::isOn(const QDBusConnection& bus)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    const QVariant value = unwrapped(reply.arguments().constFirst());
    if (value.metaType() != QMetaType::fromType<bool>())
        return false;
    return !value.toBool();
}

} // namespace VorlaShell
