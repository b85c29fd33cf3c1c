#include "platform/PortalShortcuts.h"

#include "model/Assign.h"
#include "platform/PortalRequest.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QLoggingCategory>

#include <algorithm>

namespace VorlaShell {

namespace {

Q_LOGGING_CATEGORY(lcPortalKeys, "ai.vorla.desktop.portal-shortcuts")

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcutList>();
        return true;
    }();
    (void)registered;
}

// The a(sa{sv}) list inside a variant, or nothing for any other shape.
std::optional<PortalShortcutList> shortcutList(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != u"a(sa{sv})")
        return std::nullopt;
    return qdbus_cast<PortalShortcutList>(argument);
}

// Session handles are object paths; some portals send them as strings.
QString pathText(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    return {};
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalShortcuts::PortalShortcuts(KeyboardBackend& keys, const QDBusConnection& bus,
                                 VorlaCore::Clock& clock, QObject* parent)
    : QObject(parent), m_keys(keys), m_bus(bus), m_clock(clock)
{
    registerTypes();
}

PortalShortcuts::~PortalShortcuts()
{
    for (const auto& [ref, registration] : m_registrations) {
        if (const auto* inner = std::get_if<HotKeyRef>(&registration))
            m_keys.unregisterHotKey(*inner);
    }
    for (const auto& [ref, installed] : m_handlers) {
        if (installed.inner)
            m_keys.removeHandler(*installed.inner);
    }
    if (!m_session.isEmpty()) {
        watchSignal(QStringLiteral("Activated"), SLOT(activated(QDBusMessage)), false);
        watchSignal(QStringLiteral("Deactivated"), SLOT(deactivated(QDBusMessage)), false);
        watchSignal(QStringLiteral("ShortcutsChanged"), SLOT(shortcutsChanged(QDBusMessage)),
                    false);
        m_bus.send(QDBusMessage::createMethodCall(PortalRequest::service, m_session,
                                                  QStringLiteral("org.freedesktop.portal.Session"),
                                                  QStringLiteral("Close")));
    }
}

void PortalShortcuts::start()
{
    if (!m_bus.isConnected()) {
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            this, [this] { refuse(QStringLiteral("no session bus")); }, Qt::QueuedConnection);
        return;
    }
    createSession();
}

void PortalShortcuts::createSession()
{
    const QString token = PortalRequest::newToken();
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::desktopPath,
                                       shortcutsInterface, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), PortalRequest::newToken()}};
    PortalRequest::send(
        m_bus, call, token, m_clock, this, [this](const PortalRequest::Answer& answer) {
            if (!answer.error.isEmpty())
                return refuse(answer.error);
            if (answer.response != 0)
                return refuse(QStringLiteral("session refused (%1)").arg(answer.response));
            const QString session =
                pathText(answer.results.value(QStringLiteral("session_handle")));
            if (session.isEmpty())
                return refuse(QStringLiteral("no session handle"));
            if (!m_session.isEmpty())
                return;
            m_session = session;
            bind();
        });
}

void PortalShortcuts::bind()
{
    // Listened to from the session on: the desktop may report presses and new triggers
    // whatever it answers to the binding, and later, from its own settings.
    watchSignal(QStringLiteral("Activated"), SLOT(activated(QDBusMessage)), true);
    watchSignal(QStringLiteral("Deactivated"), SLOT(deactivated(QDBusMessage)), true);
    watchSignal(QStringLiteral("ShortcutsChanged"), SLOT(shortcutsChanged(QDBusMessage)), true);

    const QString token = PortalRequest::newToken();
    // Both in one call: a desktop that asks the member asks once.
    const PortalShortcutList shortcuts{
        {shortcutId,
         {{QStringLiteral("description"), description},
          {QStringLiteral("preferred_trigger"), preferredTrigger}}},
        {holdShortcutId,
         {{QStringLiteral("description"), holdDescription},
          {QStringLiteral("preferred_trigger"), holdPreferredTrigger}}}};
    QDBusMessage call =
        QDBusMessage::createMethodCall(PortalRequest::service, PortalRequest::desktopPath,
                                       shortcutsInterface, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts)
         << QString() << QVariantMap{{QStringLiteral("handle_token"), token}};
    PortalRequest::send(
        m_bus, call, token, m_clock, this, [this](const PortalRequest::Answer& answer) {
            if (!answer.error.isEmpty())
                return refuse(answer.error);
            if (answer.response != 0)
                return refuse(QStringLiteral("binding refused (%1)").arg(answer.response));
            const auto bound = shortcutList(answer.results.value(QStringLiteral("shortcuts")));
            takeTrigger(bound.value_or(PortalShortcutList()));
        });
}

void PortalShortcuts::refuse(const QString& why)
{
    qCWarning(lcPortalKeys, "open shortcut not bound: %s", qPrintable(why));
    setBinding(Binding::State::Unbound, {}, {.state = Binding::State::Unbound, .trigger = {}});
}

void PortalShortcuts::setBinding(Binding::State state, const QString& trigger, Binding hold)
{
    if (state == m_state && trigger == m_trigger && hold == m_hold)
        return;
    const bool triggerChanges = trigger != m_trigger;
    m_state = state;
    m_trigger = trigger;
    m_hold = std::move(hold);
    if (triggerChanges)
        emit triggerChanged();
    if (auto handler = m_bindingHandler)
        handler();
}

void PortalShortcuts::takeTrigger(const PortalShortcutList& shortcuts)
{
    // Listed without a trigger, a shortcut exists but no key reaches it (yet).
    const auto triggerOf = [&shortcuts](const QString& id) {
        QString trigger;
        for (const PortalShortcut& shortcut : shortcuts) {
            if (shortcut.id != id)
                continue;
            const QVariant named = shortcut.properties.value(QStringLiteral("trigger_description"));
            if (named.metaType() == QMetaType::fromType<QString>())
                trigger = named.toString().trimmed();
        }
        return trigger;
    };
    const QString trigger = triggerOf(shortcutId);
    const QString holdTrigger = triggerOf(holdShortcutId);
    const Binding hold{.state =
                           holdTrigger.isEmpty() ? Binding::State::Unbound : Binding::State::Bound,
                       .trigger = holdTrigger};
    if (hold != m_hold) {
        if (holdTrigger.isEmpty())
            qCWarning(lcPortalKeys, "the desktop bound no key to the hold shortcut: holding "
                                    "works only while an X11 window has the keyboard");
        else
            qCInfo(lcPortalKeys, "hold shortcut bound to %s", qPrintable(holdTrigger));
    }
    if (trigger.isEmpty()) {
        qCWarning(lcPortalKeys, "open shortcut not bound: the desktop bound no key to the open "
                                "shortcut");
        setBinding(Binding::State::Unbound, {}, hold);
        return;
    }
    if (trigger != m_trigger || !isBound())
        qCInfo(lcPortalKeys, "open shortcut bound to %s", qPrintable(trigger));
    setBinding(Binding::State::Bound, trigger, hold);
}

bool PortalShortcuts::fromOurSession(const QDBusMessage& message) const
{
    const QList<QVariant> arguments = message.arguments();
    return !arguments.isEmpty() && !m_session.isEmpty() && pathText(arguments[0]) == m_session;
}

void PortalShortcuts::watchSignal(const QString& name, const char* slot, bool on)
{
    if (on)
        m_bus.connect(PortalRequest::service, PortalRequest::desktopPath, shortcutsInterface, name,
                      this, slot);
    else
        m_bus.disconnect(PortalRequest::service, PortalRequest::desktopPath, shortcutsInterface,
                         name, this, slot);
}

void PortalShortcuts::activated(const QDBusMessage& message)
{
    // A press of our shortcut in our session counts whatever the desktop answered before: it
    // reports only what it bound.
    const QList<QVariant> arguments = message.arguments();
    if (!fromOurSession(message) || arguments.size() < 2)
        return;
    if (arguments[1] == QVariant(holdShortcutId))
        return setHoldHeld(true);
    if (arguments[1] != QVariant(shortcutId) || m_held)
        return;
    m_held = true;
    // Every registration of the chord, each to the handlers in turn until one takes it; a copy,
    // since a handler may change either.
    const auto registrations = m_registrations;
    const auto handlers = m_handlers;
    for (const auto& [ref, registration] : registrations) {
        const auto* id = std::get_if<HotKeyID>(&registration);
        if (!id)
            continue;
        for (const auto& [handlerRef, installed] : handlers) {
            if (installed.handler(*id))
                break;
        }
    }
}

void PortalShortcuts::deactivated(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (!fromOurSession(message) || arguments.size() < 2)
        return;
    if (arguments[1] == QVariant(shortcutId))
        m_held = false;
    else if (arguments[1] == QVariant(holdShortcutId))
        setHoldHeld(false);
}

void PortalShortcuts::setHoldHeld(bool held)
{
    if (held == m_holdHeld)
        return;
    m_holdHeld = held;
    // Without change reports the hot keys sample modifiers() and see it there.
    if (auto handler = m_changeHandler; handler && reportsChanges())
        handler();
}

void PortalShortcuts::shortcutsChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (!fromOurSession(message) || arguments.size() < 2)
        return;
    if (const auto shortcuts = shortcutList(arguments[1]))
        takeTrigger(*shortcuts);
}

std::expected<KeyboardBackend::HandlerRef, KeyboardFailure>
PortalShortcuts::installHandler(Handler handler)
{
    // The portal delivers the open shortcut even when XWayland has no keyboard for us.
    std::optional<HandlerRef> inner;
    if (auto installed = m_keys.installHandler(handler))
        inner = *installed;
    const auto ref = HandlerRef(++m_next);
    m_handlers.emplace(ref, InstalledHandler{std::move(handler), inner});
    return ref;
}

void PortalShortcuts::removeHandler(HandlerRef handler)
{
    const auto found = m_handlers.find(handler);
    if (found == m_handlers.end())
        return;
    if (found->second.inner)
        m_keys.removeHandler(*found->second.inner);
    m_handlers.erase(found);
}

std::expected<KeyboardBackend::HotKeyRef, KeyboardFailure>
PortalShortcuts::registerHotKey(KeyChord chord, HotKeyID id)
{
    // The open chord is the portal's shortcut, whatever the desktop binds to it and whenever.
    Registration registration = id;
    if (chord != boundChord) {
        auto inner = m_keys.registerHotKey(chord, id);
        if (!inner)
            return std::unexpected(inner.error());
        registration = *inner;
    }
    const auto ref = HotKeyRef(++m_next);
    m_registrations.emplace(ref, registration);
    return ref;
}

void PortalShortcuts::unregisterHotKey(HotKeyRef hotKey)
{
    const auto found = m_registrations.find(hotKey);
    if (found == m_registrations.end())
        return;
    if (const auto* inner = std::get_if<HotKeyRef>(&found->second))
        m_keys.unregisterHotKey(*inner);
    m_registrations.erase(found);
}

Modifiers PortalShortcuts::modifiers() const
{
    // One hold, whichever source reports it: held while either says so. An XWayland window
    // with the keyboard makes both report the same hold, and XWayland may report the keys
    // released and pressed again while the desktop still holds them; neither splits it.
    // Other modifiers and key presses come from XWayland alone: the desktop reports none.
    return m_holdHeld ? m_keys.modifiers() | holdToTalkChord : m_keys.modifiers();
}

std::optional<VorlaCore::Clock::Duration> PortalShortcuts::lastKeyDown() const
{
    return m_keys.lastKeyDown();
}

bool PortalShortcuts::reportsChanges() const
{
    return m_keys.reportsChanges();
}

void PortalShortcuts::setChangeHandler(ChangeHandler handler)
{
    m_changeHandler = handler;
    m_keys.setChangeHandler(std::move(handler));
}

Binding PortalShortcuts::binding(HotKeyRef hotKey) const
{
    const auto found = m_registrations.find(hotKey);
    if (found == m_registrations.end())
        return {};
    if (const auto* inner = std::get_if<HotKeyRef>(&found->second))
        return m_keys.binding(*inner);
    return {.state = m_state, .trigger = m_trigger};
}

void PortalShortcuts::setBindingHandler(ChangeHandler handler)
{
    m_bindingHandler = std::move(handler);
}

} // namespace VorlaShell
