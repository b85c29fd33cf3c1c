#pragma once

#include "app/AppDelegate.h"
#include "platform/DBusSessionWatcher.h"
#include "platform/PortalAccessibilitySettings.h"
#include "platform/X11ActiveWindow.h"

#include <QDBusConnection>

namespace VorlaShell {

// This desktop's own watchers, as the delegate takes them: sleep and lock from logind and the
// screen saver, the X11 active window, the portal's accessibility settings and the X11
// compositing manager. Must outlive the delegate it is handed to.
class SystemDesktop final {
public:
    explicit SystemDesktop(const QDBusConnection& sessionBus = QDBusConnection::sessionBus());

    // The desktop with `keyboard`, which must outlive the delegate too.
    AppDelegate::Desktop with(KeyboardBackend& keyboard);

private:
    DBusSessionWatcher m_session;
    X11ActiveWindow m_activeWindow;
    PortalAccessibilitySettings m_accessibility;
};

} // namespace VorlaShell
