#pragma once

#include "platform/KeyboardBackend.h"
#include "platform/PortalShortcuts.h"
#include "platform/SessionType.h"
#include "platform/X11KeyboardBackend.h"

#include <QDBusConnection>

#include <memory>

namespace VorlaShell {

// The keyboard backend for the session: the X11 keyboard alone on X11 (and wherever logind
// names no Wayland session), the portal's open shortcut over the XWayland keyboard on Wayland.
class KeyboardChoice final {
public:
    // `bus` is the session bus the portal lives on.
    KeyboardChoice(SessionType session, VorlaCore::Clock& clock, const QDBusConnection& bus);
    KeyboardChoice(const KeyboardChoice&) = delete;
    KeyboardChoice& operator=(const KeyboardChoice&) = delete;

    SessionType session() const { return m_session; }
    KeyboardBackend& backend();
    // The portal shortcuts on Wayland, for the trigger the desktop bound; null otherwise.
    PortalShortcuts* portal() const { return m_portal.get(); }

    // Asks the portal for the open shortcut on Wayland; nothing waits for its answer, which
    // reaches the hot keys whenever it comes. Nothing to ask on X11.
    void start();

private:
    SessionType m_session;
    X11KeyboardBackend m_x11;
    std::unique_ptr<PortalShortcuts> m_portal;
};

} // namespace VorlaShell
