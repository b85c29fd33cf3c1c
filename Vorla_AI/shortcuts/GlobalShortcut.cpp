#include "GlobalShortcut.h"

#include <QLoggingCategory>

#include <utility>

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

QString GlobalShortcut::startFailedError(bool trayAvailable)
{
    if (trayAvailable)
        return openChordName +
               QStringLiteral(" could not be registered. Open Vorla from the tray.");
    return openChordName + QStringLiteral(" could not be registered. Click the Vorla mark to open "
                                          "Vorla, or bind a shortcut to vorla-ai in your desktop’s "
                                          "keyboard settings.");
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
    if (m_keyboard.reportsChanges()) {
        m_followsChanges = true;
        m_keyboard.setChangeHandler([this] { keyboardChanged(); });
        // A chord held already starts arming now.
        keyboardChanged();
    } else {
        m_modifierTimer = m_clock.schedule(pollInterval, [this] { poll(); });
    }
    // Hold-to-talk works whatever becomes of the open key, and so does its reach.
    m_holdKey = m_keyboard.holdBinding();
    m_openKey = openKey();
    m_keyboard.setBindingHandler([this] { bindingsChanged(); });

    auto handler = m_keyboard.installHandler([this](HotKeyID id) { return handleHotKey(id); });
    if (!handler) {
        qCWarning(lcShortcut, "hot-key handler not installed: %s", failureName(handler.error()));
        return false;
    }
    m_handler = *handler;

    auto open = m_keyboard.registerHotKey(openChord, openID);
    if (!open) {
        qCWarning(lcShortcut, "%s not registered: %s", qUtf8Printable(openChordName),
                  failureName(open.error()));
        return false;
    }
    m_open = *open;
    m_openKey = openKey();
    return true;
}

void GlobalShortcut::bindingsChanged()
{
    const Binding open = openKey();
    const Binding hold = holdKey();
    const bool openChanged = std::exchange(m_openKey, open) != open;
    const bool holdChanged = std::exchange(m_holdKey, hold) != hold;
    if (openChanged)
        call(onOpenKeyChanged);
    if (holdChanged)
        call(onHoldKeyChanged);
}

Binding GlobalShortcut::openKey() const
{
    if (!m_open)
        return {.state = Binding::State::Unbound, .trigger = {}};
    Binding binding = m_keyboard.binding(*m_open);
    if (binding.state != Binding::State::Bound)
        binding.trigger.clear();
    else if (binding.trigger.isEmpty())
        binding.trigger = openChordName;
    return binding;
}

Binding GlobalShortcut::holdKey() const
{
    if (!m_holdKey)
        return {.state = Binding::State::Asking, .trigger = {}};
    return m_keyboard.holdBinding();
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
    if (m_holdKey)
        m_keyboard.setBindingHandler({});
    if (m_open) {
        m_keyboard.unregisterHotKey(*m_open);
        m_open.reset();
    }
    m_modifierTimer.cancel();
    if (m_followsChanges) {
        m_keyboard.setChangeHandler({});
        m_followsChanges = false;
    }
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
    report(sample(m_keyboard.modifiers(), m_clock.elapsed()));
}

void GlobalShortcut::keyboardChanged()
{
    const auto now = m_clock.elapsed();
    const Modifiers held = m_keyboard.modifiers();
    // The poll counts a key pressed within the interval before the sample that first saw a chord
    // key; a sample of the state before the change, one interval back, keeps that reach.
    if (held.testAnyFlags(Modifier::Control | Modifier::Super) && !m_gesture.chordStart()) {
        const auto before = now - pollInterval;
        if (!m_gesture.previousSample() || *m_gesture.previousSample() < before) {
            // With no chord key down before the change, this sample can change nothing else.
            const auto none = m_gesture.update(false, false, false, Time::min(), before);
            Q_ASSERT(!none);
        }
    }
    const auto event = sample(held, now);

    // Only a hold that is arming needs the clock, to begin the talk once it is up. Scheduled
    // before the callbacks run, so that one of them may stop everything for good.
    if (const auto armed = m_gesture.armedAt()) {
        m_modifierTimer = m_clock.schedule(*armed + RorUdad::HoldToTalkGesture::holdDuration - now,
                                           [this] { keyboardChanged(); });
    } else {
        m_modifierTimer.cancel();
    }
    report(event);
}

std::optional<RorUdad::HoldToTalkGesture::Event> GlobalShortcut::sample(Modifiers held, Time now)
{
    const auto lastKeyDown = m_keyboard.lastKeyDown().value_or(Time::min());
    const bool control = held.testFlag(Modifier::Control);
    const bool super = held.testFlag(Modifier::Super);
    // Locks don't count, so hold-to-talk works with Caps Lock or Num Lock on.
    const bool otherModifiers = held.testAnyFlags(Modifier::Shift | Modifier::Alt);
    return m_gesture.update(control, super, otherModifiers, lastKeyDown, now);
}

void GlobalShortcut::report(std::optional<RorUdad::HoldToTalkGesture::Event> event)
{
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
