#include "app/SystemDesktop.h"

#include "platform/X11Compositing.h"

namespace VorlaShell {

SystemDesktop::SystemDesktop(const QDBusConnection& sessionBus) : m_accessibility(sessionBus) {}

AppDelegate::Desktop SystemDesktop::with(KeyboardBackend& keyboard)
{
    return {.keyboard = keyboard,
            .session = m_session,
            .activeWindow = m_activeWindow,
            .accessibility = m_accessibility,
            .compositing = &X11Compositing::compositorRunning};
}

} // namespace VorlaShell
