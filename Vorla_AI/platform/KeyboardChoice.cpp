#include "platform/KeyboardChoice.h"

namespace VorlaShell {

KeyboardChoice::KeyboardChoice(SessionType session, VorlaCore::Clock& clock,
                               const QDBusConnection& bus)
    : m_session(session), m_x11(clock)
{
    if (session == SessionType::Wayland)
        m_portal = std::make_unique<PortalShortcuts>(m_x11, bus, clock);
}

KeyboardBackend& KeyboardChoice::backend()
{
    if (m_portal)
        return *m_portal;
    return m_x11;
}

void KeyboardChoice::start()
{
    if (m_portal)
        m_portal->start();
}

} // namespace VorlaShell
