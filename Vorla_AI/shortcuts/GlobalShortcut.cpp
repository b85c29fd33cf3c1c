#include "GlobalShortcut.h"

#include <QLoggingCategory>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcShortcut, "ai.vorla.desktop.shortcut")

const char* failureName(KeyboardFailure failure)
{
    switch (failure) {
    case KeyboardFailure::Unavailable:
        return "no global keys on this desktop";
    case KeyboardFailure::Taken:
        return "held by another program";
    }
    return "unknown";
}

// Runs a copy, so a callback that replaces itself doesn't destroy what is running.
void call(const std::function<void()>& callback)
{
    if (auto copy = callback)
        copy();
}

} // namespace

QString GlobalShortcut::startFailedError()
{
    return QStringLiteral("Ctrl+Alt+Space could not be registered. Open Vorla from the tray.");
}

GlobalShortcut::GlobalShortcut(KeyboardBackend& keyboard, VorlaCore::Clock& clock)
    : m_keyboard(keyboard), m_clock(clock)
{
}

GlobalShortcut::~GlobalShortcut()
{
    stop();
}

bool GlobalShortcut::start()
{
    m_modifierTimer = m_clock.schedule(pollInterval, [this] { poll(); });

    auto handler = m_keyboard.installHandler([this](HotKeyID id) { return handleHotKey(id); });
    if (!handler) {
        qCWarning(lcShortcut, "hot-key handler not installed: %s", failureName(handler.error()));
        return false;
    }
    m_handler = *handler;

    auto open = m_keyboard.registerHotKey(openChord, openID);
    if (!open) {
        qCWarning(lcShortcut, "Ctrl+Alt+Space not registered: %s", failureName(open.error()));
        return false;
    }
    m_open = *open;
    return true;
}

void GlobalShortcut::setEscape(bool enabled)
{
    if (m_escape) {
        m_keyboard.unregisterHotKey(*m_escape);
        m_escape.reset();
    }
    if (!enabled)
        return;
    if (auto escape = m_keyboard.registerHotKey(escapeChord, escapeID))
        m_escape = *escape;
}

void GlobalShortcut::stop()
{
    if (m_escape) {
        m_keyboard.unregisterHotKey(*m_escape);
        m_escape.reset();
    }
    if (m_open) {
        m_keyboard.unregisterHotKey(*m_open);
        m_open.reset();
    }
    m_modifierTimer.cancel();
    if (m_handler) {
        m_keyboard.removeHandler(*m_handler);
        m_handler.reset();
    }
}

bool GlobalShortcut::handleHotKey(HotKeyID id)
{
    if (id == openID) {
        call(onOpen);
        return true;
    }
    if (id == escapeID) {
        call(onEscape);
        return true;
    }
    return false;
}

void GlobalShortcut::poll()
{
    // Scheduled before the callbacks run, so that one of them may stop the poll for good.
    m_modifierTimer = m_clock.schedule(pollInterval, [this] { poll(); });

    const Modifiers held = m_keyboard.modifiers();
    const auto now = m_clock.elapsed();
    const auto lastKeyDown = m_keyboard.lastKeyDown().value_or(VorlaCore::Clock::Duration::min());
    const bool control = held.testFlag(Modifier::Control);
    const bool super = held.testFlag(Modifier::Super);
    // Locks don't count, so hold-to-talk works with Caps Lock or Num Lock on.
    const bool otherModifiers = held.testAnyFlags(Modifier::Shift | Modifier::Alt);

    const auto event = m_gesture.update(control, super, otherModifiers, lastKeyDown, now);
    if (!event)
        return;
    switch (*event) {
    case RorUdad::HoldToTalkGesture::Event::Began:
        call(onTalkStart);
        break;
    case RorUdad::HoldToTalkGesture::Event::Ended:
        call(onTalkEnd);
        break;
    case RorUdad::HoldToTalkGesture::Event::Cancelled:
        call(onTalkCancel);
        break;
    }
}

} // namespace VorlaShell
