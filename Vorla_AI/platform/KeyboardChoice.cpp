#include "platform/KeyboardChoice.h"

namespace VorlaShell {

KeyboardChoice::KeyboardChoice(SessionType session, VorlaCore::Clock& clock,
                               const QDBusConnection& bus)
    : m_session(session), m_x11(clock)
{
    if (session == SessionType::Wayland)
        m_portal = std::make_unique<PortalShortcuts>(m_x11, bus);
}

KeyboardBackend& KeyboardChoice::backend()
{
    if (m_portal)
        return *m_portal;
    return m_x11;
}

void KeyboardChoice::prepare(std::function<void()> ready)
{
    if (!m_portal) {
        ready();
        return;
    }
    m_portal->start([ready = std::move(ready)](bool) { ready(); });
}

} // namespace VorlaShell
