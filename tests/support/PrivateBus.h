#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

namespace VorlaTest {

// A D-Bus daemon of the test's own, so that what the test owns or signals there reaches no
// other test on the desktop's session bus. Stopped when the object goes.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Whether the daemon started and told its address.
    bool isRunning() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    // A connection of its own to the bus under `name`, as a separate program would have.
    QDBusConnection connect(const QString& name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace VorlaTest
