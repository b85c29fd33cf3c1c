#include "platform/PortalAccessibilitySettings.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcAccessibility, "ai.vorla.desktop.accessibility")

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

// Strips up to `depth` variant wrappers beyond the reply's own: ReadOne and SettingChanged carry
// the value in one variant, Read in two, and in three since xdg-desktop-portal 1.16.
QVariant unwrapped(QVariant value, int depth)
{
    for (int i = 0; i < depth && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

std::optional<double> number(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    case QMetaType::QString: {
        // KDE's portal hands kdeglobals entries over as their text.
        const QString text = value.toString();
        bool ok = false;
        const double parsed = text.toDouble(&ok);
        if (!ok || text.trimmed() != text)
            return std::nullopt;
        return parsed;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

const std::array<PortalAccessibilitySettings::Key, 3>& PortalAccessibilitySettings::keys()
{
    static const std::array<Key, 3> all{{
        {QStringLiteral("org.freedesktop.appearance"), QStringLiteral("reduced-motion")},
        {QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")},
        {QStringLiteral("org.kde.kdeglobals.KDE"), QStringLiteral("AnimationDurationFactor")},
    }};
    return all;
}

std::optional<bool> PortalAccessibilitySettings::reduceMotionFrom(Source source,
                                                                  const QVariant& value)
{
    switch (source) {
    case Source::Appearance:
        // 0: no preference, 1: reduce.
        if (value.metaType() != QMetaType::fromType<uint>())
            return std::nullopt;
        return value.toUInt() == 1;
    case Source::Gnome:
        if (value.metaType() != QMetaType::fromType<bool>())
            return std::nullopt;
        return !value.toBool();
    case Source::Kde:
        if (const auto factor = number(value))
            return *factor == 0;
        return std::nullopt;
    }
    return std::nullopt;
}

PortalAccessibilitySettings::PortalAccessibilitySettings(const QDBusConnection& bus,
                                                         QObject* parent)
    : AccessibilitySettings(parent), m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                  this, SLOT(settingChanged(QDBusMessage)));
    for (const Source source : {Source::Appearance, Source::Gnome, Source::Kde})
        read(source, true);
}

void PortalAccessibilitySettings::read(Source source, bool readOne)
{
    const Key& key = keys()[size_t(source)];
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       readOne ? QStringLiteral("ReadOne")
                                                               : QStringLiteral("Read"));
    call << key.nameSpace << key.key;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, source, readOne](QDBusPendingCallWatcher* self) {
                self->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *self;
                if (reply.isError()) {
                    // Portals before version 2 of the interface know only Read.
                    if (readOne && reply.error().type() == QDBusError::UnknownMethod)
                        return read(source, false);
                    if (reply.error().name() != u"org.freedesktop.portal.Error.NotFound")
                        qCInfo(lcAccessibility, "settings portal: %s",
                               qPrintable(reply.error().name()));
                    return;
                }
                if (m_heard[size_t(source)])
                    return;
                take(source, unwrapped(reply.value().variant(), readOne ? 0 : 2));
            });
}

void PortalAccessibilitySettings::settingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3)
        return;
    for (const Source source : {Source::Appearance, Source::Gnome, Source::Kde}) {
        const Key& key = keys()[size_t(source)];
        if (arguments[0] != QVariant(key.nameSpace) || arguments[1] != QVariant(key.key))
            continue;
        m_heard[size_t(source)] = true;
        take(source, unwrapped(arguments[2], 1));
    }
}

void PortalAccessibilitySettings::take(Source source, const QVariant& value)
{
    m_values[size_t(source)] = reduceMotionFrom(source, value);
    update();
}

void PortalAccessibilitySettings::update()
{
    bool reduce = false;
    for (const auto& value : m_values) {
        if (value) {
            reduce = *value;
            break;
        }
    }
    setReduceMotion(reduce);
}

} // namespace VorlaShell
