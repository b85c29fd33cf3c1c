#pragma once

#include <QObject>

namespace VorlaShell {

// The session's sleep and lock as the desktop reports them, one signal each. A backend listens
// to the desktop (DBusSessionWatcher); tests emit the signals themselves. The desktop may
// report one lock through several services: listeners take each report as it comes.
class SessionWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The machine is about to sleep.
    void goingToSleep();
    // The machine woke from sleep: the wall clock jumped, and deadlines may have passed
    // meanwhile.
    void wokeUp();
    // The session was locked, or its screen saver came on.
    void locked();
    // The session was unlocked, or its screen saver went off.
    void unlocked();
};

} // namespace VorlaShell
