#pragma once

#include "model/AccessibilitySettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

namespace VorlaShell {

// The desktop's accessibility wishes, from the Settings portal, kept current through its
// SettingChanged signal. Linux has no single reduce-motion switch: the portal's own appearance
// key is asked first, then GNOME's animation switch, then KDE's animation speed; without any of
// them motion stays on.
class PortalAccessibilitySettings final : public AccessibilitySettings {
    Q_OBJECT

public:
    // The reduce-motion sources, in the order they are asked.
    enum class Source { Appearance, Gnome, Kde };
    struct Key {
        QString nameSpace;
        QString key;
    };
    static const std::array<Key, 3>& keys();

    // What one source's value says: nothing when it is of another type than the desktop
    // writes, so the next source is asked.
    static std::optional<bool> reduceMotionFrom(Source source, const QVariant& value);

    // Reads the portal on `bus` from the event loop; until the answers arrive motion is on.
    explicit PortalAccessibilitySettings(const QDBusConnection& bus, QObject* parent = nullptr);

private slots:
    void settingChanged(const QDBusMessage& message);

private:
    void read(Source source, bool readOne);
    void take(Source source, const QVariant& value);
    void update();

    QDBusConnection m_bus;
    std::array<std::optional<bool>, 3> m_values;
    // A change heard before a read's answer wins over that older answer.
    std::array<bool, 3> m_heard{};
};

} // namespace VorlaShell
